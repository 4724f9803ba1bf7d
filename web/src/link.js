// The shareable link: the scenario and the settings as JSON, deflated and written in base64url
// behind a version, in the fragment (which never reaches a server).
export const LINK_VERSION = 'v1';
// A fragment that would inflate past this is refused: a crafted link must not fill the memory.
const MAX_INFLATED = 2 * 1024 * 1024;

function toBase64Url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('not base64url');
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

async function pipe(bytes, transform, limit) {
  const stream = new Blob([bytes]).stream().pipeThrough(transform);
  const reader = stream.getReader();
  const parts = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) { await reader.cancel(); throw new Error('too large'); }
    parts.push(value);
  }
  return new Uint8Array(await new Blob(parts).arrayBuffer());
}

export async function encodeLink(payload) {
  const json = new TextEncoder().encode(JSON.stringify(payload));
  return `${LINK_VERSION}.${toBase64Url(await pipe(json, new CompressionStream('deflate-raw'), Infinity))}`;
}

// The payload of a fragment, or an Error whose message the page shows as it is.
export async function decodeLink(fragment) {
  const dot = fragment.indexOf('.');
  const version = dot < 0 ? '' : fragment.slice(0, dot);
  if (version !== LINK_VERSION) {
    return new Error(`This link was made by another version of the playground (${version ? `"${version}"` : 'none'}; this page reads "${LINK_VERSION}"): it cannot be opened.`);
  }
  try {
    const json = await pipe(fromBase64Url(fragment.slice(dot + 1)), new DecompressionStream('deflate-raw'), MAX_INFLATED);
    const payload = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(json));
    if (typeof payload !== 'object' || payload === null || typeof payload.scenario !== 'string') throw new Error('no scenario');
    return payload;
  } catch {
    return new Error('This link is damaged (it may have been cut short when it was copied): it cannot be opened.');
  }
}
