// The goals slider on family documents of three sizes: how long one written movement keeps the page
// busy, from the input event to the redrawn card (the change through `update`, the save to local
// storage, the household sync's bookkeeping and the redraw); what serialising and saving alone cost
// for that document; and a drag of 60 frames with two movements between frames (a 120 Hz mouse), as
// the gaps between the frames drawn.
//
// The documents come from the family-document generator (../shared/bench/family-docs/generate.mjs
// beside the repository, or KINNEST_FAMILY_DOCS=<its folder>).
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { describe, expect, it } from "vitest";
import { openPage, useBrowser } from "../tests/e2e/browser";
import { signInWithHousehold } from "../tests/e2e/session";

useBrowser();

const repo = resolve(import.meta.dirname, "..");
const generatorFolder = process.env.KINNEST_FAMILY_DOCS ?? resolve(repo, "../shared/bench/family-docs");
const fallbackFolder = resolve(repo, "../../shared/bench/family-docs");
const generator = [generatorFolder, fallbackFolder].map((dir) => resolve(dir, "generate.mjs")).find(existsSync);

const movements = 120;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
}

describe.skipIf(!generator)("goals slider", () => {
  it.each(["small", "1y", "5y"])("one movement on the %s document", async (preset) => {
    const { generateFamily } = (await import(pathToFileURL(generator!).href)) as {
      generateFamily(options: { preset: string; seed: number }): Record<string, unknown>;
    };
    const text = JSON.stringify(generateFamily({ preset, seed: 1 }));
    const page = await openPage({ width: 1280, height: 800 }, { storage: { "kinnest.v1": text } });
    await signInWithHousehold(page);
    await page.locator("[data-frame=sidebar]").getByRole("button", { name: "Goals", exact: true }).click();
    await page.locator("[data-goal] input[type=range]").first().waitFor();

    const result = await page.evaluate(async (count) => {
      const yieldToPage = () =>
        new Promise<void>((done) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => done();
          channel.port2.postMessage(0);
        });
      const card = document.querySelector<HTMLElement>("[data-goal]")!;
      const slider = card.querySelector<HTMLInputElement>("input[type=range]")!;
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      const movement: number[] = [];
      let shown = true;
      for (let i = 0; i < count; i++) {
        const value = String((i * 7) % 101);
        const start = performance.now();
        setValue.call(slider, value);
        slider.dispatchEvent(new Event("input", { bubbles: true }));
        await yieldToPage();
        movement.push(performance.now() - start);
        shown &&= card.querySelector("[data-progress]")!.textContent === `${value}%`;
      }
      const stored = localStorage.getItem("kinnest.v1")!;
      const doc = JSON.parse(stored);
      const stringify: number[] = [];
      const write: number[] = [];
      for (let i = 0; i < 20; i++) {
        let start = performance.now();
        const json = JSON.stringify(doc);
        stringify.push(performance.now() - start);
        start = performance.now();
        localStorage.setItem("kinnest.v1", json);
        write.push(performance.now() - start);
      }
      return { movement, stringify, write, shown, bytes: stored.length };
    }, movements);

    // A drag as a pointer gives it: two movements between frames (a 120 Hz mouse), for 60 frames.
    const dragOnce = () => page.evaluate(async (frames) => {
      const card = document.querySelector<HTMLElement>("[data-goal]")!;
      const slider = card.querySelector<HTMLInputElement>("input[type=range]")!;
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      const nextFrame = () => new Promise<number>((done) => requestAnimationFrame(done));
      const gaps: number[] = [];
      let value = 0;
      let last = await nextFrame();
      const start = last;
      for (let f = 0; f < frames; f++) {
        for (let k = 0; k < 2; k++) {
          value = (value + 1) % 101;
          setValue.call(slider, String(value));
          slider.dispatchEvent(new Event("input", { bubbles: true }));
        }
        const now = await nextFrame();
        gaps.push(now - last);
        last = now;
      }
      const total = performance.now() - start;
      // The card shows the last value; the saved document holds it (the household sync may put an
      // older copy back for a moment while its push of an earlier one answers).
      const id = card.dataset.goal;
      const savedValue = () =>
        (JSON.parse(localStorage.getItem("kinnest.v1")!) as { goals: Array<{ id: string; progress: number }> }).goals.find(
          (g) => g.id === id,
        )?.progress;
      const until = performance.now() + 10_000;
      while (savedValue() !== value && performance.now() < until) await nextFrame();
      return {
        total,
        gaps,
        shown: card.querySelector("[data-progress]")!.textContent === `${value}%`,
        storedLast: savedValue() === value,
      };
    }, 60);
    const drags: Awaited<ReturnType<typeof dragOnce>>[] = [];
    for (let round = 0; round < 3; round++) drags.push(await dragOnce());
    const summary = (runs: typeof drags) =>
      `total median ${median(runs.map((r) => r.total)).toFixed(0)} ms (${runs.map((r) => r.total.toFixed(0)).join(", ")}), ` +
      `frame gap p90 ${median(runs.map((r) => percentile(r.gaps, 90))).toFixed(1)} ms`;
    expect(drags.every((r) => r.storedLast && r.shown)).toBe(true);

    expect(result.shown).toBe(true);
    console.log(
      `${preset}: ${(result.bytes / 1024).toFixed(0)} KB; movement median ${median(result.movement).toFixed(2)} ms, ` +
        `p90 ${percentile(result.movement, 90).toFixed(2)} ms, max ${Math.max(...result.movement).toFixed(2)} ms; ` +
        `JSON.stringify median ${median(result.stringify).toFixed(2)} ms, localStorage.setItem median ${median(result.write).toFixed(2)} ms; ` +
        `drag of 60 frames × 2 movements (3 runs): ${summary(drags)}`,
    );
  });
});
