import { afterEach, expect, it, vi } from "vitest";
import { watchIntlFormatters } from "../testing/intlBuilt";

afterEach(() => vi.restoreAllMocks());

// Every start loads every module before it draws: what a module builds while it loads, each start
// pays for. An Intl formatter costs milliseconds to build, so none is built before it is needed.
it("builds no Intl formatter while the page's modules load", async () => {
  const built = watchIntlFormatters();
  vi.resetModules();
  await import("./AppRoot");
  expect(built).toEqual([]);
  // Loading the whole page's modules afresh takes seconds on a busy machine.
}, 30_000);
