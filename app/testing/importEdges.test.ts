import { readdirSync, readFileSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { findCycle, importsOf, importViolations, type SourceFile } from "./importEdges";

const root = resolve(import.meta.dirname, "../..");

function sourcesUnder(dir: string): SourceFile[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourcesUnder(path);
    if (!/\.tsx?$/.test(entry.name)) return [];
    return [{ path: relative(root, path).split("\\").join("/"), text: readFileSync(path, "utf8") }];
  });
}

const file = (path: string, text: string): SourceFile => ({ path, text });

// Small pages: the files every case shares, and a few the cases add.
const base: SourceFile[] = [
  file("app/state/types.ts", "export interface Member { id: string }"),
  file("app/kit/Button.tsx", 'import type { Member } from "../state/types";'),
  file("app/kit/section.ts", 'import type { ScreenProps } from "../state/holder";'),
  file("app/cloud/households.ts", 'import { Button } from "../kit/Button";'),
  file("app/family/members.ts", 'import type { Household } from "../cloud/household";'),
  file("app/family/MembersPage.tsx", 'import { Button } from "../kit";\nimport { saveMember } from "./members";'),
  file("app/schedule/schedule.ts", 'import { removeById } from "../state/records";'),
  file("app/schedule/ScheduleScreen.tsx", 'import { memberById } from "../family/members";'),
  file("app/frame/sections.tsx", 'import { MembersPage } from "../family/MembersPage";\nimport "../cloud/households";'),
  file("app/testing/screenHarness.tsx", 'import { defaultState } from "../state/defaults";'),
  file("app/family/MembersPage.test.tsx", 'import { renderScreen } from "../testing/screenHarness";'),
];

describe("the import-edge check", () => {
  it("passes the layers as they are meant to be", () => {
    expect(importViolations(base)).toEqual([]);
  });

  it.each<[string, SourceFile, string]>([
    [
      "a section imports the frame",
      file("app/family/MemberEditor.tsx", 'import type { HouseholdRef } from "../frame/screen";'),
      'app/family/MemberEditor.tsx imports "../frame/screen": app/family/ may import only from app/state/, app/kit/, app/cloud/',
    ],
    [
      "the kit imports a section",
      file("app/kit/MemberAvatar.tsx", 'import { initials } from "../family/members";'),
      'app/kit/MemberAvatar.tsx imports "../family/members"',
    ],
    [
      "the state imports the kit, over several lines",
      file("app/state/store.ts", 'import {\n  palette,\n  cx,\n} from "../kit";'),
      'app/state/store.ts imports "../kit": app/state/ may import only from itself',
    ],
    [
      "cloud imports the frame by a re-export",
      file("app/cloud/frameSlots.tsx", 'export type { FrameSlots } from "../frame/Frame";'),
      'app/cloud/frameSlots.tsx imports "../frame/Frame"',
    ],
    [
      "cloud imports a section lazily",
      file("app/cloud/lazy.ts", 'const page = await import("../schedule/ScheduleScreen");'),
      'app/cloud/lazy.ts imports "../schedule/ScheduleScreen"',
    ],
    [
      "a section imports another section's screen",
      file("app/home/HomeDashboard.tsx", 'import { ScheduleScreen } from "../schedule/ScheduleScreen";'),
      'app/home/HomeDashboard.tsx imports "../schedule/ScheduleScreen": a section uses another section\'s rules, never its screens',
    ],
    [
      "page code imports a test helper",
      file("app/schedule/ActivityEditor.tsx", 'import { MemoryStorage } from "../testing/memoryStorage";'),
      'app/schedule/ActivityEditor.tsx imports "../testing/memoryStorage": app/testing/ is for tests only',
    ],
    [
      "a test helper imports the frame",
      file("app/testing/frameHarness.tsx", 'import { AppRoot } from "../frame/AppRoot";'),
      'app/testing/frameHarness.tsx imports "../frame/AppRoot"',
    ],
    [
      "a folder that is in no layer",
      file("app/widgets/Clock.tsx", 'import { Button } from "../kit";'),
      "app/widgets/Clock.tsx: app/widgets/ is in no layer",
    ],
    [
      "page code reaches outside app/",
      file("app/kit/Logo.tsx", 'import logo from "../../web/public/icon.svg";'),
      'app/kit/Logo.tsx imports "../../web/public/icon.svg": the page imports nothing from outside app/',
    ],
    [
      "two sections read each other's rules",
      file("app/family/members.ts", 'import { activitiesOf } from "../schedule/schedule";'),
      "sections import each other in a cycle: app/family/ -> app/schedule/ -> app/family/",
    ],
  ])("fails when %s, naming the file and the import", (_case, added, message) => {
    const files = [...base.filter((f) => f.path !== added.path), added];
    const problems = importViolations(files);
    expect(problems).toHaveLength(1);
    expect(problems[0]).toContain(message);
  });

  it("reads no import out of a comment", () => {
    const commented = file("app/kit/Card.tsx", '// import { Frame } from "../frame/Frame";\n/* from "../frame/x" */');
    expect(importsOf(commented)).toEqual([]);
  });

  it("finds the shortest way round a cycle of folders", () => {
    const edges = new Map([
      ["home", new Set(["money"])],
      ["money", new Set(["tasks"])],
      ["tasks", new Set(["home"])],
    ]);
    expect(findCycle(edges)).toEqual(["home", "money", "tasks", "home"]);
    expect(findCycle(new Map([["home", new Set(["money"])]]))).toBeNull();
  });
});

describe("the page's imports", () => {
  const sources = sourcesUnder(join(root, "app"));

  it("are read from every source file under app/", () => {
    expect(sources.length).toBeGreaterThan(50);
    expect(sources.some((s) => s.path === "app/frame/AppRoot.tsx")).toBe(true);
  });

  it("keep to the layers", () => {
    expect(importViolations(sources)).toEqual([]);
  });
});
