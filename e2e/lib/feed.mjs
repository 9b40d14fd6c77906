// Fixtures of the update flows: minisign key pairs made per run, and a release
// feed over HTTPS on 127.0.0.1 whose certificate (made here too) only the
// program under test is told to trust.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import { readFile } from 'node:fs/promises';
import https from 'node:https';
import path from 'node:path';

const b64 = (b) => Buffer.from(b).toString('base64');

// A minisign key pair; signatures in the prehashed form. The trusted comment
// names the release the file is for, as the updater requires.
export function signingKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const id = crypto.randomBytes(8);
  return {
    publicKeyFile: b64(`untrusted comment: minisign public key\n${b64(Buffer.concat([Buffer.from('Ed'), id, raw]))}\n`),
    sign(data, comment = 'velmoran 0.6.2 linux-x86_64') {
      const sig = crypto.sign(null, crypto.createHash('blake2b512').update(data).digest(), privateKey);
      const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(comment)]), privateKey);
      return b64(
        `untrusted comment: signature\n${b64(Buffer.concat([Buffer.from('ED'), id, sig]))}\n` +
          `trusted comment: ${comment}\n${b64(global)}\n`,
      );
    },
  };
}

// The feed in `dir` (its certificate and key are written there). `respond(req,
// res)` answers every request; each one is recorded in `seen` first.
export async function startFeed(dir, respond) {
  const keyFile = path.join(dir, 'feed-key.pem');
  const caFile = path.join(dir, 'feed-cert.pem');
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'ec',
      '-pkeyopt',
      'ec_paramgen_curve:P-256',
      '-nodes',
      '-days',
      '1',
      '-subj',
      '/CN=127.0.0.1',
      '-addext',
      'subjectAltName=IP:127.0.0.1',
      '-keyout',
      keyFile,
      '-out',
      caFile,
    ],
    { stdio: 'ignore' },
  );
  const seen = [];
  const server = https.createServer({ key: await readFile(keyFile), cert: await readFile(caFile) }, (req, res) => {
    seen.push({ url: req.url, accept: req.headers.accept, agent: req.headers['user-agent'] });
    respond(req, res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `https://127.0.0.1:${server.address().port}`;
  return {
    origin,
    caFile,
    seen,
    // What a test build of the program reads to use this feed and trust `key`.
    env: (key) => ({
      VELMORAN_TEST_UPDATE_ENDPOINT: `${origin}/update?version={{current_version}}&target={{target}}&arch={{arch}}`,
      VELMORAN_TEST_UPDATE_PUBKEY: key.publicKeyFile,
      VELMORAN_TEST_UPDATE_CA: caFile,
    }),
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// A release answer of the feed: the download in the Linux platform entry.
export function release(version, { notes, url, signature }) {
  return JSON.stringify({ version, notes, platforms: { 'linux-x86_64': { url, signature } } });
}
