import { cleanup, render, screen } from "@testing-library/preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { AppRoot } from "./AppRoot";
import type { StateHolder } from "../state/holder";
import type { AuthUser } from "../cloud/authUser";
import type { Household } from "../cloud/household";
import { HouseholdGate } from "../cloud/HouseholdGate";
import { readySync } from "../testing/readySync";
import type { HouseholdSyncView } from "../cloud/useHouseholdSync";

const user: AuthUser = { id: "u1", email: "ana@example.com" };
const home: Household = { id: "h1", name: "The Tavrennes", invite_code: "ABC234" };

function view(change: Partial<HouseholdSyncView>): HouseholdSyncView {
  return {
    status: "signed-out",
    user: null,
    loading: false,
    household: null,
    health: "synced",
    problem: null,
    setHousehold: () => {},
    leave: async () => {},
    ...change,
  };
}

afterEach(cleanup);

describe("HouseholdGate", () => {
  it.each<[string, string, Partial<HouseholdSyncView>]>([
    ["loading", "Loading...", { loading: true, user }],
    ["no user", "Sign in", {}],
    ["a user without a household", "Signed in as", { user }],
    ["a household without a user", "Sign in", { household: home }],
    ["a user with a household", "the frame", { user, household: home, status: "ready" }],
  ])("with %s shows %s", (_name, text, change) => {
    render(
      <HouseholdGate sync={view(change)}>
        <p>the frame</p>
      </HouseholdGate>,
    );
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryAllByText(/^(Loading\.\.\.|Sign in|Signed in as|the frame)$/)).toHaveLength(1);
  });

  it("lets AppRoot start signed in with a household in component tests", async () => {
    let ready!: () => void;
    const householdSet = new Promise<void>((resolve) => (ready = resolve));
    const createSync = (holder: StateHolder) => {
      const sync = readySync(holder);
      sync.subscribe((snapshot) => snapshot.household && ready());
      return sync;
    };
    render(<AppRoot createSync={createSync} storage={localStorage} />);
    await act(() => householdSet);
    expect(screen.getByText("The Tavrennes")).toBeTruthy();
    expect(screen.getAllByText("Live across all family devices").length).toBeGreaterThan(0);
  });
});
