// The tabs, as the ARIA tab pattern has them: one tab in the Tab order (the selected one), the
// arrow keys, Home and End move between tabs and show the tab they reach.
const tabs = () => [...document.querySelectorAll('[role=tab]')];

export function showTab(name, { focus = false } = {}) {
  for (const tab of tabs()) {
    const selected = tab.dataset.tab === name;
    tab.setAttribute('aria-selected', String(selected));
    tab.tabIndex = selected ? 0 : -1;
    if (selected && focus) tab.focus();
    if (selected) tab.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }
  for (const panel of document.querySelectorAll('[role=tabpanel]')) panel.hidden = panel.id !== `panel-${name}`;
}

export function setUpTabs() {
  for (const tab of tabs()) {
    const panel = document.getElementById(`panel-${tab.dataset.tab}`);
    tab.id = `tab-${tab.dataset.tab}`;
    tab.setAttribute('aria-controls', panel.id);
    panel.setAttribute('aria-labelledby', tab.id);
    panel.tabIndex = 0;
    tab.addEventListener('click', () => showTab(tab.dataset.tab));
    tab.addEventListener('keydown', (event) => {
      const all = tabs();
      const at = all.indexOf(tab);
      const to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: all.length - 1 }[event.key];
      if (to === undefined) return;
      event.preventDefault();
      showTab(all[(to + all.length) % all.length].dataset.tab, { focus: true });
    });
  }
}
