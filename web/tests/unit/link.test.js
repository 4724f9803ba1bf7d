// The shareable link: what goes in comes out, and a damaged or foreign link is refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { encodeLink, decodeLink, LINK_VERSION } from '../../src/link.js';

test('a link gives back the scenario and settings it was made from', async () => {
  const payload = { scenario: 'X = 1;\n/* é ∀ 😀 */\ntransaction T { Read(X); }\n', file: 'x.scn', runs: '77', seed: '', verbosity: '2' };
  const link = await encodeLink(payload);
  assert.match(link, new RegExp(`^${LINK_VERSION}\\.[A-Za-z0-9_-]+$`));
  assert.deepEqual(await decodeLink(link), payload);
  const large = { scenario: `/* ${'x'.repeat(200000)} */`, file: 'big.scn' };
  assert.deepEqual(await decodeLink(await encodeLink(large)), large);
});

test('a damaged, foreign or oversized link is an error with its reason', async () => {
  const link = await encodeLink({ scenario: 'X = 1;' });
  const cases = [
    [link.slice(0, link.length - 4), /damaged/],
    [`v0${link.slice(2)}`, /another version.*"v0"/],
    ['no-version', /another version.*none/],
    ['v1.%%%', /damaged/],
    [await encodeLink({ text: 'no scenario field' }), /damaged/],
    // Two and a half MiB of zeros inflate past the limit.
    [await encodeLink({ scenario: '0'.repeat(2.5 * 1024 * 1024) }), /damaged/],
  ];
  for (const [fragment, message] of cases) {
    const decoded = await decodeLink(fragment);
    assert.ok(decoded instanceof Error, fragment.slice(0, 20));
    assert.match(decoded.message, message);
  }
});
