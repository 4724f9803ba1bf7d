// The shareable link: the text, its file name and the settings, in the page's address.
import { encodeLink } from '../link.js';
import { readSettings } from './run.js';

const $ = (id) => document.getElementById(id);

export function setUpShare(ctx) {
  $('share').addEventListener('click', async () => {
    const link = await encodeLink({ scenario: ctx.editor.text(), file: ctx.state.fileName, ...readSettings() });
    window.history.replaceState(null, '', `#${link}`);
    $('link').value = location.href;
    $('link').hidden = false;
    $('link').select();
  });
}
