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
    // A page in a context of its own; a phone's is touch-driven. page.logged collects what the
    // page writes to its console and every request that found nothing.
    async page(fragment = '', { width = 1400, height = 900, touch = false } = {}) {
      const context = await browser.newContext({ viewport: { width, height }, hasTouch: touch, isMobile: touch });
      const page = await context.newPage();
      page.logged = [];
      page.on('console', (message) => page.logged.push(`${message.type()}: ${message.text()}`));
      page.on('response', (response) => { if (response.status() >= 400) page.logged.push(`${response.status()}: ${response.url()}`); });
      // A page closed by the browser's own close takes its context with it: the context's close
      // then has nothing left to close and rejects, which must not outlive the test file.
      page.on('close', () => context.close().catch(() => {}));
      page.on('pageerror', (error) => { throw error; });
      await page.goto(url + fragment);
      await page.waitForSelector('body[data-ready=true]');
      return page;
    },
    async close() { await browser.close(); server.close(); },
  };
}

export async function screenshot(page, name, { fullPage = false } = {}) {
  fs.mkdirSync(shotsDir, { recursive: true });
  await page.screenshot({ path: path.join(shotsDir, `${name}.png`), fullPage });
}

// Waits until the request in flight has ended, however it ended.
export async function settled(page) {
  await page.waitForFunction(() => document.getElementById('status').dataset.state !== 'running', null, { timeout: 120000 });
}

// Every finding of axe-core on the page as it is now, at any impact, one line each.
const AXE = path.join(path.dirname(fileURLToPath(import.meta.url)), '../node_modules/axe-core/axe.min.js');
export async function accessibilityProblems(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE });
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] })).violations
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => `${n.target.join(' ')} ${n.failureSummary.split('\n').slice(1, 2).join('')}`).join(' | ')}`));
  return violations;
}
