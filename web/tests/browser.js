// The browser that the tests drive: Debian's Chromium, headless, through playwright-core, on the
// page served from build/web on 127.0.0.1. Nothing here downloads a browser.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../serve.mjs';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const webDir = process.env.QUORVEL_WEB_DIR || path.join(root, 'build/web');
export const shotsDir = process.env.QUORVEL_SHOTS_DIR || path.join(root, 'build/web-shots');

const CHROMIUM = process.env.QUORVEL_CHROMIUM || '/usr/bin/chromium';
const FLAGS = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--no-first-run', '--disable-quic', '--disable-dev-shm-usage'];

export async function openBrowser() {
  const server = await serve(webDir, 0);
  const args = [...FLAGS];
  // The sandbox cannot start as root; anyone else keeps it.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args });
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {
    url,
    async page(fragment = '') {
      const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
      page.on('pageerror', (error) => { throw error; });
      await page.goto(url + fragment);
      await page.waitForSelector('body[data-ready=true]');
      return page;
    },
    async close() { await browser.close(); server.close(); },
  };
}

export async function screenshot(page, name) {
  fs.mkdirSync(shotsDir, { recursive: true });
  await page.screenshot({ path: path.join(shotsDir, `${name}.png`) });
}

// Waits until the request in flight has ended, however it ended.
export async function settled(page) {
  await page.waitForFunction(() => document.getElementById('status').dataset.state !== 'running', null, { timeout: 120000 });
}
