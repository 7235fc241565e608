// The page's state in the URL fragment:
// #src=<base64url of the UTF-8 source>&view=<asm|noopt|phase name>&run=<0|1>
export function toBase64Url(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function fromBase64Url(text) {
  const b64 = text.replace(/-/g, '+').replace(/_/g, '/');
  const binary = atob(b64 + '='.repeat((4 - (b64.length % 4)) % 4));
  return new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
}

export function encodeState({ source, view, run }) {
  return `#src=${toBase64Url(source)}&view=${encodeURIComponent(view)}&run=${run ? 1 : 0}`;
}

// Null for a fragment without a readable source.
export function decodeState(hash) {
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  if (!params.has('src')) return null;
  try {
    return { source: fromBase64Url(params.get('src')), view: params.get('view') ?? 'asm', run: params.get('run') === '1' };
  } catch {
    return null;
  }
}
