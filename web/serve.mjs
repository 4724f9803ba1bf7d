// A static file server for build/web on 127.0.0.1, with the content types that module workers
// and wasm need. Usage: node serve.mjs DIR [PORT]; PORT 0 takes a free one. Prints the address.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.map': 'application/json', '.png': 'image/png', '.json': 'application/json',
};

export function serve(root, port = 0) {
  const base = path.resolve(root);
  const server = http.createServer((request, response) => {
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    } catch {
      name = null;  // a malformed escape names no file
    }
    const file = name === null ? '' : path.join(base, name);
    const target = file === base || file.endsWith(path.sep) ? path.join(file, 'index.html') : file;
    if (!target.startsWith(base + path.sep) || !fs.existsSync(target) || !fs.statSync(target).isFile()) {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not found');
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(target)] || 'application/octet-stream', 'cache-control': 'no-store' });
    fs.createReadStream(target).pipe(response);
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const server = await serve(process.argv[2] || '.', Number(process.argv[3] || 0));
  console.log(`Serving ${path.resolve(process.argv[2] || '.')} at http://127.0.0.1:${server.address().port}/ (Ctrl-C stops)`);
}
