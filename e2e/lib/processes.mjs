// Programs under test in a session of their own, so that everything they start
// (the program a driver opens, its web processes, typesetter runs) can be waited
// for before their home folder is removed, even after the parent has gone.
import { spawn } from 'node:child_process';
import { readdir, readFile } from 'node:fs/promises';

// Like child_process.spawn; the child leads a new session whose id is its pid.
export function spawnInSession(command, args, options) {
  return spawn(command, args, { ...options, detached: true });
}

// The processes of session `sid` that still run (zombies have stopped writing).
export async function sessionMembers(sid) {
  const members = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = await readFile(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue; // ended meanwhile
    }
    // pid (comm) state ppid pgrp session ...; comm may hold spaces and parentheses.
    const [state, , , session] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(session) === sid && state !== 'Z') members.push(Number(entry));
  }
  return members;
}

// Resolves when no process of session `sid` runs any more. What is still there
// after `graceMs` is killed; the wait goes on until the kernel has ended it.
export async function sessionEnded(sid, { graceMs = 20000 } = {}) {
  const killAt = Date.now() + graceMs;
  for (;;) {
    const members = await sessionMembers(sid);
    if (members.length === 0) return;
    if (Date.now() >= killAt) {
      for (const pid of members) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          /* already gone */
        }
      }
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}
