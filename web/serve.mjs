// A static file server for build/web on 127.0.0.1, with the content types that module workers
// and wasm need. Usage: node serve.mjs DIR [PORT]; PORT 0 takes a free one. Prints the address.
// It serves only what lies inside DIR once symbolic links are resolved. No client can stop it: a
// request that fails gets 500 (or, once the file has begun, a closed connection) and the server
// goes on.
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.map': 'application/json', '.png': 'image/png', '.json': 'application/json',
};

// The page shares memory with its worker (Cancel reaches a running search through it), which a
// browser allows only to a page isolated from other origins.
const ISOLATION = { 'cross-origin-opener-policy': 'same-origin', 'cross-origin-embedder-policy': 'require-corp' };

// Errors that say the request names no file.
const MISSING = new Set(['ENOENT', 'ENOTDIR', 'ELOOP', 'ENAMETOOLONG']);

const REASONS = { ENOENT: 'no such folder', ENOTDIR: 'no such folder', EADDRINUSE: 'the port is in use',
  EACCES: 'permission denied', EADDRNOTAVAIL: 'the address is not available' };

function reason(error) {
  return REASONS[error.code] || error.code || error.message;
}

function within(base, file) {
  return file.startsWith(base.endsWith(path.sep) ? base : base + path.sep);
}

function reply(response, status, text) {
  response.writeHead(status, { 'content-type': 'text/plain', 'cache-control': 'no-store' });
  response.end(text);
}

// The regular file that the request's path names inside base, opened, with its content type; or
// null when the path names none.
async function openRequested(base, url) {
  let name;
  try {
    name = decodeURIComponent(new URL(url, 'http://127.0.0.1').pathname);
  } catch {
    return null;  // a malformed escape names no file
  }
  if (name.includes('\0')) return null;
  const file = path.join(base, name);
  const wanted = file === base || file.endsWith(path.sep) ? path.join(file, 'index.html') : file;
  if (!within(base, wanted)) return null;
  const real = await fs.realpath(wanted);
  if (!within(base, real)) return null;  // a link that leads out of the folder
  // Non-blocking, so that a FIFO in the folder cannot hold the open until a writer comes.
  const handle = await fs.open(real, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  let status = null;
  try {
    status = await handle.stat();
  } finally {
    if (!status?.isFile()) await handle.close();
  }
  return status.isFile() ? { handle, size: status.size, type: TYPES[path.extname(wanted)] || 'application/octet-stream' } : null;
}

// HEAD is answered from the file's metadata: nothing of it is read.
async function sendHead(response, file) {
  await file.handle.close();
  response.writeHead(200, { 'content-type': file.type, 'content-length': file.size, 'cache-control': 'no-store' });
  response.end();
}

function send(response, handle, type) {
  const stream = handle.createReadStream();  // closes the handle when it ends or is destroyed
  response.on('close', () => stream.destroy());  // a client that leaves early frees the file
  stream.on('error', () => {
    // The headers leave with the first chunk: until then the failure can still be told.
    if (response.headersSent) response.destroy();
    else reply(response, 500, 'cannot read the file');
  });
  response.setHeader('content-type', type);
  response.setHeader('cache-control', 'no-store');
  for (const [name, value] of Object.entries(ISOLATION)) response.setHeader(name, value);
  stream.pipe(response);
}

async function answer(base, request, response) {
  let file;
  try {
    file = await openRequested(base, request.url);
  } catch (error) {
    // EMFILE lands here when every descriptor is held by open connections.
    if (MISSING.has(error.code)) reply(response, 404, 'not found');
    else reply(response, 500, 'cannot open the file');
    return;
  }
  if (file === null) reply(response, 404, 'not found');
  else if (response.destroyed) await file.handle.close();  // the client left while the file opened
  else if (request.method === 'HEAD') await sendHead(response, file);
  else send(response, file.handle, file.type);
}

// A connection that sends nothing for this long is closed, and a request must be whole within
// it: at a few milliseconds per request, slow or idle clients then give their descriptors back
// long before they could hold all of them (node's defaults wait up to 300 s).
export const IDLE_MILLISECONDS = 5000;

// Serves the folder root on 127.0.0.1:port, closing connections idle for idleMilliseconds.
// Rejects with a one-line message when root is not a folder or the port cannot be had.
export async function serve(root, port = 0, idleMilliseconds = IDLE_MILLISECONDS) {
  let base;
  try {
    base = await fs.realpath(root);
  } catch (error) {
    throw new Error(`cannot serve ${root}: ${reason(error)}`);
  }
  if (!(await fs.stat(base)).isDirectory()) throw new Error(`cannot serve ${root}: not a folder`);
  const server = http.createServer((request, response) => {
    // A response can fail on its own (a client gone mid-write); the connection then simply ends.
    response.on('error', () => response.destroy());
    answer(base, request, response).catch(() => response.destroy());
  });
  server.timeout = idleMilliseconds;
  server.keepAliveTimeout = idleMilliseconds;
  server.headersTimeout = idleMilliseconds;
  server.requestTimeout = idleMilliseconds;
  await new Promise((resolve, reject) => {
    const refuse = (error) => reject(new Error(`cannot listen on 127.0.0.1:${port}: ${reason(error)}`));
    server.once('error', refuse);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', refuse);
      resolve();
    });
  });
  // Once listening, an error is a connection that could not be accepted for want of descriptors;
  // libuv has turned the waiting clients away already, and serving goes on.
  server.on('error', () => {});
  return server;
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const [root = '.', port = '0', ...extra] = process.argv.slice(2);
  if (extra.length > 0 || !/^\d{1,5}$/.test(port) || Number(port) > 65535) {
    console.error('Usage: node serve.mjs DIR [PORT] (PORT 0 to 65535)');
    process.exit(2);
  }
  try {
    const server = await serve(root, Number(port));
    console.log(`Serving ${path.resolve(root)} at http://127.0.0.1:${server.address().port}/ (Ctrl-C stops)`);
  } catch (error) {
    console.error(`serve.mjs: ${error.message}`);
    process.exitCode = 1;
  }
}
