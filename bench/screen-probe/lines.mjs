// The probes print one line per picture or event, its fields split by blanks: calls
// onLine with each line's fields as it comes.
export function eachLine(child, onLine) {
  let out = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => {
    out += d;
    for (let nl; (nl = out.indexOf('\n')) >= 0;) {
      const line = out.slice(0, nl).split(' ');
      out = out.slice(nl + 1);
      onLine(line);
    }
  });
}
