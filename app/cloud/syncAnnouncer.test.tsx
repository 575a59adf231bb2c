import { cleanup, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import type { SyncHealth, SyncProblem } from "./householdSync";
import { SyncAnnouncer } from "./SyncBadge";

afterEach(cleanup);

describe("SyncAnnouncer", () => {
  it("announces each change of state and stays quiet while an edit is on its way", () => {
    const steps: Array<[SyncHealth, SyncProblem | null, string]> = [
      ["syncing", null, ""], // nothing said yet
      ["synced", null, "Synced"],
      ["syncing", null, "Synced"], // an edit on its way: unchanged, so not announced again
      ["synced", null, "Synced"],
      ["offline", "no-network", "Offline: No network"],
      ["not-synced", "server-unreachable", "Not synced: The household server cannot be reached"],
      ["syncing", null, "Not synced: The household server cannot be reached"],
      ["synced", null, "Synced"],
    ];
    const { rerender } = render(<SyncAnnouncer health="syncing" problem={null} />);
    for (const [health, problem, said] of steps) {
      rerender(<SyncAnnouncer health={health} problem={problem} />);
      const region = screen.getByRole("status");
      expect(region.getAttribute("aria-live")).toBe("polite");
      expect(region.textContent).toBe(said);
    }
  });
});
