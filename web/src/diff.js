// A line diff of two texts (longest common subsequence), as rows of
// {kind: ' ' | '-' | '+', text}. Dumps are small; above a size where the
// table would be too big, the changed middle is shown whole.
const kMaxCells = 4_000_000;

export function diffLines(before, after) {
  const a = before.split('\n');
  const b = after.split('\n');
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const head = a.slice(0, start).map((text) => ({ kind: ' ', text }));
  const tail = a.slice(endA).map((text) => ({ kind: ' ', text }));
  const x = a.slice(start, endA);
  const y = b.slice(start, endB);
  return [...head, ...middle(x, y), ...tail];
}

function middle(x, y) {
  if ((x.length + 1) * (y.length + 1) > kMaxCells) {
    return [...x.map((text) => ({ kind: '-', text })), ...y.map((text) => ({ kind: '+', text }))];
  }
  const w = y.length + 1;
  const lcs = new Uint32Array((x.length + 1) * w);
  for (let i = x.length - 1; i >= 0; i--)
    for (let j = y.length - 1; j >= 0; j--)
      lcs[i * w + j] = x[i] === y[j] ? lcs[(i + 1) * w + j + 1] + 1 : Math.max(lcs[(i + 1) * w + j], lcs[i * w + j + 1]);
  const rows = [];
  let i = 0;
  let j = 0;
  while (i < x.length || j < y.length) {
    if (i < x.length && j < y.length && x[i] === y[j]) {
      rows.push({ kind: ' ', text: x[i++] });
      j++;
    } else if (j < y.length && (i === x.length || lcs[i * w + j + 1] >= lcs[(i + 1) * w + j])) {
      rows.push({ kind: '+', text: y[j++] });
    } else {
      rows.push({ kind: '-', text: x[i++] });
    }
  }
  return rows;
}
