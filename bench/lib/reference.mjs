// The machine's own speed at drawing, measured in a benchmark's own browser: a page that is not
// Kinnest's builds and draws a fixed week of rows. Benchmarks that time the page's clicks print it
// beside them, so that runs made at different hours (on a shared machine whose speed moves) can be
// told apart by it.
//
//   node bench/lib/reference.mjs [samples]   the figure alone, in Debian's chromium

const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};

// A fixed drawing that owes nothing to the page: seven lists of 10 rows of four elements each (the
// 70 rows the benchmark's week holds), with a style sheet of a few rules, built, styled and laid
// out, drawn and removed. Timed from the start of the work to the end of its layout, which script
// forces: the wait for the next frame, which depends on when the work began, stays out.
export async function measureReference(browser, samples = 30) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, reducedMotion: "reduce" });
  const page = await context.newPage();
  await page.setContent(`<style>
    body { font: 14px sans-serif; margin: 0 }
    .week { display: grid; grid-template-columns: repeat(7, minmax(0, 1fr)); gap: 12px; padding: 12px }
    .day { border-radius: 16px; background: #fff; box-shadow: 0 1px 3px #0002; padding: 10px }
    .row { position: relative; display: grid; grid-template-columns: 2rem minmax(0, 1fr); gap: 0 8px; border-radius: 12px; background: #f8fafc; padding: 8px; margin-top: 8px }
    .badge { display: inline-flex; width: 32px; height: 32px; border-radius: 50%; align-items: center; justify-content: center; font-weight: 600; grid-row: span 3 }
    .row p { margin: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap }
    .row p + p { font-size: 12px; color: #64748b }
  </style><div id="host"></div>`);
  const times = await page.evaluate(async (samples) => {
    const host = document.getElementById("host");
    const frame = () => new Promise((done) => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done();
      channel.port2.postMessage(null);
    }));
    const out = [];
    for (let i = 0; i < samples + 3; i++) {
      const start = performance.now();
      const week = document.createElement("div");
      week.className = "week";
      for (let d = 0; d < 7; d++) {
        const day = document.createElement("div");
        day.className = "day";
        for (let r = 0; r < 10; r++) {
          const row = document.createElement("div");
          row.className = "row";
          const badge = document.createElement("span");
          badge.className = "badge";
          badge.style.background = `hsl(${(r * 37) % 360} 60% 50%)`;
          badge.textContent = "AB";
          row.append(badge);
          for (const text of [`Activity ${d}-${r}`, `Mon 08:${String(r % 60).padStart(2, "0")} · Room ${r}`, `Member ${r % 5}`]) {
            const p = document.createElement("p");
            p.textContent = text;
            row.append(p);
          }
          day.append(row);
        }
        week.append(day);
      }
      host.replaceChildren(week);
      // Its style and layout, at once: the frame's own timing (when the next one is due) stays out.
      void host.offsetHeight;
      // The first three are warming up.
      if (i >= 3) out.push(performance.now() - start);
      await frame();
      host.replaceChildren();
      await frame();
      await new Promise((done) => setTimeout(done, 50));
    }
    return out;
  }, samples);
  await context.close();
  return { p50: percentile(times, 50), p95: percentile(times, 95) };
}

if (import.meta.main ?? process.argv[1] === new URL(import.meta.url).pathname) {
  const { chromium } = await import("playwright-core");
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium" });
  try {
    const { p50, p95 } = await measureReference(browser, Number(process.argv[2] ?? 30));
    console.log(`reference: p50 ${p50.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms`);
  } finally {
    await browser.close();
  }
}
