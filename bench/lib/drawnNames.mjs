// Run in the receiving page: notes in `window.__drawn`, by name, when each new "Bench …" member is
// first drawn (the frame after its name appears in Members). Self-contained, as it is sent to the
// page as source.
export function noteDrawnNames() {
  window.__drawn = {};
  new MutationObserver(() => {
    for (const node of document.querySelectorAll("main [data-section=family] li p")) {
      const name = node.textContent ?? "";
      if (name.startsWith("Bench ") && !(name in window.__drawn)) {
        window.__drawn[name] = -1;
        requestAnimationFrame(() => (window.__drawn[name] = Date.now()));
      }
    }
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
}

// Run in a page: how many of "Bench 1" … "Bench <count>" Members does not show.
export function countMissingNames(count) {
  const shown = [...document.querySelectorAll("main [data-section=family] li p")].map((p) => p.textContent);
  return Array.from({ length: count }, (_, i) => `Bench ${i + 1}`).filter((name) => !shown.includes(name)).length;
}
