// The playground's static server against hostile clients and bad starts: more connections than
// it has descriptors, idle connections, HEAD requests, links out of its folder, files that fail
// after they were found, a port in use, a folder that is not there. Runs with node --test alone: no browser, no wasm build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../serve.mjs';

const SERVE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../serve.mjs');

// A folder to serve, beside one that must stay private:
//   site/index.html  site/sub/page.js  site/inner.js -> sub/page.js  site/absolute.js -> (absolute) sub/page.js
//   site/leak.txt -> ../private/secret.txt  site/private -> ../private  site/folder.js/  site/pipe.js (a FIFO)
function makeSite(t) {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-serve-'));
  t.after(() => fs.rmSync(top, { recursive: true, force: true }));
  const site = path.join(top, 'site');
  fs.mkdirSync(path.join(site, 'sub'), { recursive: true });
  fs.mkdirSync(path.join(site, 'folder.js'));
  fs.mkdirSync(path.join(top, 'private'));
  fs.writeFileSync(path.join(site, 'index.html'), '<p>index</p>\n');
  fs.writeFileSync(path.join(site, 'sub/page.js'), 'export const page = 1;\n');
  fs.writeFileSync(path.join(top, 'private/secret.txt'), 'secret\n');
  fs.symlinkSync('sub/page.js', path.join(site, 'inner.js'));
  fs.symlinkSync(path.join(site, 'sub/page.js'), path.join(site, 'absolute.js'));
  fs.symlinkSync('../private/secret.txt', path.join(site, 'leak.txt'));
  fs.symlinkSync('../private', path.join(site, 'private'));
  assert.equal(spawnSync('mkfifo', [path.join(site, 'pipe.js')]).status, 0);
  return { top, site };
}

function get(port, target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target, agent: false }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, type: response.headers['content-type'], body }));
    }).on('error', reject);
  });
}

// Runs serve.mjs as its own process, under a descriptor limit when one is given, and waits for the
// address it prints.
async function startServer(t, folder, descriptors) {
  const child = descriptors
    ? spawn('bash', ['-c', `ulimit -n ${descriptors} && exec "$0" "$@"`, process.execPath, SERVE, folder, '0'])
    : spawn(process.execPath, [SERVE, folder, '0']);
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  t.after(() => child.kill());
  const port = await new Promise((resolve, reject) => {
    let stdout = '';
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const address = stdout.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (address) resolve(Number(address[1]));
    });
    child.on('exit', (status) => reject(new Error(`serve.mjs ended with ${status}: ${stderr}`)));
  });
  return { child, port, stderr: () => stderr };
}

function connect(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('error', () => {});  // the server resets the connections it cannot take
    socket.once('connect', () => resolve(socket));
    socket.once('close', () => reject(new Error('connection refused')));
  });
}

// Sends a request on an open connection and resolves with the status line, or null when the
// server closes the connection instead.
function statusLine(socket, target) {
  return new Promise((resolve) => {
    let answer = '';
    socket.on('data', (chunk) => {
      answer += chunk;
      if (answer.includes('\r\n')) resolve(answer.split('\r\n')[0]);
    });
    socket.once('close', () => resolve(null));
    socket.write(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
  });
}

test('more connections than descriptors: the server turns some away, answers 500, then serves again', { timeout: 60000 }, async (t) => {
  const { site } = makeSite(t);
  const server = await startServer(t, site, 64);
  const open = [];
  for (let i = 0; i < 200; ++i) open.push(await connect(server.port));
  const closed = (socket) => new Promise((resolve) => {
    if (socket.destroyed) resolve();
    else socket.once('close', resolve);
  });
  // The server accepts in order until its descriptors run out and then closes every connection
  // still waiting: the last one goes, the first one stays.
  await closed(open.at(-1));
  const first = open[0];
  assert.equal(first.destroyed, false);

  // No descriptor is left to open the file with.
  assert.equal(await statusLine(first, '/index.html'), 'HTTP/1.1 500 Internal Server Error');

  await Promise.all(open.slice(1, 21).map((socket) => {
    socket.end();
    return closed(socket);
  }));
  // The server may see a new connection before the ends of the old ones: then it turns it away too.
  let page = null;
  for (let attempt = 0; page === null && attempt < 50; ++attempt) {
    page = await get(server.port, '/').catch(() => null);
    if (page === null) await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.deepEqual(page, { status: 200, type: 'text/html; charset=utf-8', body: '<p>index</p>\n' });
  first.removeAllListeners('data');
  assert.equal(await statusLine(first, '/sub/page.js'), 'HTTP/1.1 200 OK');
  assert.equal(server.child.exitCode, null);
  assert.equal(server.stderr(), '');
  for (const socket of open) socket.destroy();
});

test('symbolic links are followed only within the served folder', async (t) => {
  const { top, site } = makeSite(t);
  // The folder itself reached through a link: links inside that name its real path stay inside.
  const linked = path.join(top, 'linked-site');
  fs.symlinkSync(site, linked);
  const server = await serve(linked, 0);
  t.after(() => server.close());
  const { port } = server.address();
  const page = { status: 200, type: 'text/javascript', body: 'export const page = 1;\n' };
  const missing = { status: 404, type: 'text/plain', body: 'not found' };
  const cases = [
    ['/', { status: 200, type: 'text/html; charset=utf-8', body: '<p>index</p>\n' }],
    ['/sub/page.js', page],
    ['/inner.js', page],
    ['/absolute.js', page],
    ['/leak.txt', missing],
    ['/private/secret.txt', missing],
    ['/../private/secret.txt', missing],
    ['/..%2fprivate%2fsecret.txt', missing],
    ['/sub/..%2f..%2fprivate/secret.txt', missing],
  ];
  for (const [target, expected] of cases) {
    assert.deepEqual(await get(port, target), expected, target);
  }
});

test('files that fail after they are found: 404 or 500, and the server goes on', async (t) => {
  const { site } = makeSite(t);
  const server = await serve(site, 0);
  t.after(() => server.close());
  const { port } = server.address();
  // A folder named as a file, and a FIFO that would block an open with no writer.
  assert.equal((await get(port, '/folder.js')).status, 404);
  assert.equal((await get(port, '/pipe.js')).status, 404);

  // The memory of a process reads back EIO at address 0: a read error that comes after the open
  // and the stat have succeeded, whoever runs the test.
  const proc = await serve('/proc/self', 0);
  t.after(() => proc.close());
  const procPort = proc.address().port;
  assert.deepEqual(await get(procPort, '/mem'), { status: 500, type: 'text/plain', body: 'cannot read the file' });
  assert.match((await get(procPort, '/status')).body, /^Name:/);
  assert.equal((await get(port, '/index.html')).status, 200);
});

test('a server that cannot start says why in one line and ends with status 1', async (t) => {
  const { top, site } = makeSite(t);
  const taken = net.createServer();
  await new Promise((resolve) => taken.listen(0, '127.0.0.1', resolve));
  t.after(() => taken.close());
  const busy = taken.address().port;
  const missing = path.join(top, 'missing');
  const cases = [
    [[site, String(busy)], 1, `serve.mjs: cannot listen on 127.0.0.1:${busy}: the port is in use\n`],
    [[missing, '0'], 1, `serve.mjs: cannot serve ${missing}: no such folder\n`],
    [[path.join(site, 'index.html'), '0'], 1, `serve.mjs: cannot serve ${path.join(site, 'index.html')}: not a folder\n`],
    [[site, '80a'], 2, 'Usage: node serve.mjs DIR [PORT] (PORT 0 to 65535)\n'],
    [[site, '65536'], 2, 'Usage: node serve.mjs DIR [PORT] (PORT 0 to 65535)\n'],
    [[site, '0', 'extra'], 2, 'Usage: node serve.mjs DIR [PORT] (PORT 0 to 65535)\n'],
  ];
  for (const [args, status, stderr] of cases) {
    const run = spawnSync(process.execPath, [SERVE, ...args], { encoding: 'utf8', timeout: 30000 });
    assert.deepEqual({ status: run.status, stdout: run.stdout, stderr: run.stderr }, { status, stdout: '', stderr }, args.join(' '));
  }
});

test('a file is served isolated from other origins, so that the page may share memory with its worker', async (t) => {
  const { site } = makeSite(t);
  const server = await serve(site, 0);
  t.after(() => server.close());
  const headers = await new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port: server.address().port, path: '/', agent: false }, (response) => {
      response.resume();
      resolve(response.headers);
    }).on('error', reject);
  });
  assert.equal(headers['cross-origin-opener-policy'], 'same-origin');
  assert.equal(headers['cross-origin-embedder-policy'], 'require-corp');
});

test('HEAD is answered from the metadata, without reading the file', async (t) => {
  const { site } = makeSite(t);
  const server = await serve(site, 0);
  t.after(() => server.close());
  const head = (port, target) => new Promise((resolve, reject) => {
    http.request({ host: '127.0.0.1', port, path: target, method: 'HEAD', agent: false }, (response) => {
      response.resume();
      response.on('end', () => resolve({ status: response.statusCode, length: response.headers['content-length'] }));
    }).on('error', reject).end();
  });
  assert.deepEqual(await head(server.address().port, '/index.html'), { status: 200, length: '13' });
  // Reading a process's memory at address 0 fails: a HEAD that read the file would get 500.
  const proc = await serve('/proc/self', 0);
  t.after(() => proc.close());
  assert.deepEqual(await head(proc.address().port, '/mem'), { status: 200, length: '0' });
});

test('an idle connection is closed, and a slow request with it', async (t) => {
  const { site } = makeSite(t);
  const server = await serve(site, 0, 200);
  t.after(() => server.close());
  const idle = await connect(server.address().port);
  const slow = await connect(server.address().port);
  slow.write('GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n');  // the headers never end
  await Promise.all([idle, slow].map((socket) => new Promise((resolve) => socket.once('close', resolve))));
  assert.equal((await get(server.address().port, '/')).status, 200);
});
