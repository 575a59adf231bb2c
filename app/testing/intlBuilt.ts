import { vi } from "vitest";

const formatters = ["DateTimeFormat", "NumberFormat", "PluralRules", "RelativeTimeFormat", "ListFormat", "Collator"] as const;

/**
 * Watches every Intl formatter the code under test builds: the returned list receives each one's kind
 * as it is built (the formatters still work as usual). Undone by `vi.restoreAllMocks()`.
 */
export function watchIntlFormatters(): string[] {
  const built: string[] = [];
  for (const name of formatters) {
    const real = Intl[name] as unknown as new (...args: unknown[]) => object;
    vi.spyOn(Intl, name).mockImplementation(function (this: unknown, ...args: unknown[]) {
      built.push(name);
      return new real(...args);
    } as never);
  }
  return built;
}
