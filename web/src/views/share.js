// The shareable link: the text, its file name and the settings, in the page's address. The link
// is of the page as it was when Share was pressed: once the text or a setting changes, it is
// taken back (from the header and the address bar), so that neither a copy nor a reload brings
// back a state that is gone.
import { encodeLink } from '../link.js';
import { readSettings } from '../settings.js';
import { setStatus } from '../status.js';

const $ = (id) => document.getElementById(id);

export function setUpShare(ctx) {
  $('share').addEventListener('click', async () => {
    const link = await encodeLink({ scenario: ctx.editor.text(), file: ctx.state.fileName, ...readSettings() });
    window.history.replaceState(null, '', `#${link}`);
    $('link').value = location.href;
    $('link').hidden = false;
    $('copy-link').hidden = false;
    $('link').select();
  });
  $('copy-link').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText($('link').value);
      setStatus('done', 'Copied the link.');
    } catch {
      // A page without the clipboard's permission: the link stays selected for the keys.
      $('link').select();
      setStatus('failed', 'The browser did not let the page copy: the link is selected, press Ctrl-C.');
    }
  });
  return {
    clear() {
      if ($('link').hidden && !location.hash) return;
      $('link').hidden = true;
      $('copy-link').hidden = true;
      $('link').value = '';
      window.history.replaceState(null, '', location.pathname + location.search);
    },
  };
}
