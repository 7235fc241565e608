// Reads fernc's messages from its standard error: each starts with
// 'File "NAME", line L, character C:' (or 'characters C-D'), then the
// message line, then the source line and the carets under it.
const header = /^File "(.*)", line (\d+), characters? (\d+)(?:-(\d+))?:$/;

export function parseDiagnostics(stderr) {
  const lines = stderr.split('\n');
  const found = [];
  for (let i = 0; i < lines.length; i++) {
    const m = header.exec(lines[i]);
    if (!m || i + 1 >= lines.length) continue;
    const message = lines[i + 1];
    const severity = message.startsWith('Warning') ? 'warning' : 'error';
    const first = Number(m[3]);
    found.push({
      file: m[1],
      line: Number(m[2]),
      column: first,
      endColumn: m[4] ? Number(m[4]) : first,
      severity,
      message,
      text: lines.slice(i, i + 4).join('\n'),
    });
  }
  return found;
}

// The compiler counts columns in bytes from 1; the editor in UTF-16 units
// from 0.
export function byteColumnToOffset(lineText, column) {
  const bytes = new TextEncoder().encode(lineText);
  const prefix = new TextDecoder().decode(bytes.slice(0, Math.max(0, column - 1)));
  return Math.min(prefix.length, lineText.length);
}
