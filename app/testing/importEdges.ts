// The page's layers and the one check that holds every import under app/ to them. Folders read one way,
// bottom to top: state <- kit <- cloud <- sections <- frame. A section may read another section's rules
// (a .ts file: the figures it owns) but never its screens (.tsx), and sections never form a cycle.
// Test helpers in app/testing are for tests alone.

/** The section folders: one per section or subsystem that draws a part of the page. */
export const sectionFolders = ["home", "family", "schedule", "tasks", "money", "education"] as const;

const sectionsBelow = ["state", "kit", "cloud"];

/** Which folders each folder's code may import from (besides itself). */
export const allowedEdges: Readonly<Record<string, readonly string[]>> = {
  state: [],
  kit: ["state"],
  cloud: ["state", "kit"],
  ...Object.fromEntries(sectionFolders.map((folder) => [folder, sectionsBelow])),
  frame: ["state", "kit", "cloud", ...sectionFolders],
  testing: ["state", "kit", "cloud"],
};

import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";

export interface SourceFile {
  /** The path from the repository root, e.g. "app/family/MembersPage.tsx". */
  path: string;
  text: string;
}

export interface ImportLine {
  from: string;
  specifier: string;
}

/**
 * Every module a file names: static imports, re-exports, side-effect imports and import(). TypeScript's
 * own scanner reads them, so that words in comments and strings are not taken for imports.
 */
export function importsOf(file: SourceFile): ImportLine[] {
  const { importedFiles } = ts.preProcessFile(file.text, true, true);
  return importedFiles.map(({ fileName }) => ({ from: file.path, specifier: fileName }));
}

/** "a/b/../c" without its dot segments. */
function normalise(parts: string[]): string[] {
  const out: string[] = [];
  for (const part of parts) {
    if (part === "" || part === ".") continue;
    if (part === "..") out.pop();
    else out.push(part);
  }
  return out;
}

/** The path a relative import names, from the repository root; null for a package. */
export function resolveImport(from: string, specifier: string): string | null {
  if (!specifier.startsWith(".")) return null;
  const dir = from.split("/").slice(0, -1);
  return normalise([...dir, ...specifier.split("/")]).join("/");
}

/** The folder under app/ a path lies in: "" for a file directly in app/, null outside app/. */
export function folderOf(path: string): string | null {
  const parts = path.split("/");
  if (parts[0] !== "app") return null;
  // "app/kit" (an import of the folder's index) lies in kit; "app/layers.test.ts" directly in app/.
  return parts.length > 2 || (parts.length === 2 && !parts[1].includes(".")) ? parts[1] : "";
}

export function isTestFile(path: string): boolean {
  return /\.test\.tsx?$/.test(path);
}

/** The page's sources (not its tests) below `dir`, with paths from the repository root `root`. */
export function pageSources(root: string, dir: string): SourceFile[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return pageSources(root, path);
    if (!/\.tsx?$/.test(entry.name) || isTestFile(entry.name)) return [];
    return [{ path: relative(root, path), text: readFileSync(path, "utf8") }];
  });
}

const isSection = (folder: string) => (sectionFolders as readonly string[]).includes(folder);

/** A section's screen (anything it draws, a .tsx file) as opposed to its rules (.ts). */
function isScreenModule(path: string): boolean {
  return !path.endsWith(".ts");
}

/**
 * Every import that breaks the layers, as "file imports specifier: reason". `files` are the sources under
 * app/; an import without an extension is matched to the .ts, .tsx or index file among them.
 */
export function importViolations(files: readonly SourceFile[]): string[] {
  const paths = new Set(files.map((file) => file.path));
  const target = (resolved: string) =>
    [resolved, `${resolved}.ts`, `${resolved}.tsx`, `${resolved}/index.ts`, `${resolved}/index.tsx`].find(
      (candidate) => paths.has(candidate),
    ) ?? resolved;
  const problems: string[] = [];
  const sectionEdges = new Map<string, Set<string>>();

  for (const file of files) {
    const here = folderOf(file.path);
    if (here === null) continue;
    if (!(here in allowedEdges) && here !== "") {
      problems.push(`${file.path}: app/${here}/ is in no layer; add it to the table of allowed edges`);
      continue;
    }
    for (const line of importsOf(file)) {
      const resolved = resolveImport(file.path, line.specifier);
      if (resolved === null) continue;
      const named = `${file.path} imports "${line.specifier}"`;
      const module = target(resolved);
      const there = folderOf(module);
      if (there === null) {
        problems.push(`${named}: the page imports nothing from outside app/`);
        continue;
      }
      if (there === here) continue;
      if (there === "testing") {
        if (!isTestFile(file.path)) problems.push(`${named}: app/testing/ is for tests only`);
        continue;
      }
      if (here === "") continue;
      if (isSection(here) && isSection(there)) {
        if (isScreenModule(module)) {
          problems.push(`${named}: a section uses another section's rules, never its screens`);
        } else {
          const edges = sectionEdges.get(here) ?? new Set<string>();
          edges.add(there);
          sectionEdges.set(here, edges);
        }
        continue;
      }
      if (!allowedEdges[here].includes(there)) {
        problems.push(`${named}: app/${here}/ may import only ${describe(allowedEdges[here])}`);
      }
    }
  }
  const cycle = findCycle(sectionEdges);
  if (cycle) problems.push(`sections import each other in a cycle: ${cycle.map((f) => `app/${f}/`).join(" -> ")}`);
  return problems;
}

function describe(folders: readonly string[]): string {
  return folders.length === 0 ? "from itself" : `from ${folders.map((f) => `app/${f}/`).join(", ")}`;
}

/** A cycle in the folder graph as the folders along it (first repeated at the end), or null. */
export function findCycle(edges: ReadonlyMap<string, ReadonlySet<string>>): string[] | null {
  const done = new Set<string>();
  const path: string[] = [];
  const visit = (folder: string): string[] | null => {
    const at = path.indexOf(folder);
    if (at >= 0) return [...path.slice(at), folder];
    if (done.has(folder)) return null;
    path.push(folder);
    for (const next of [...(edges.get(folder) ?? [])].sort()) {
      const cycle = visit(next);
      if (cycle) return cycle;
    }
    path.pop();
    done.add(folder);
    return null;
  };
  for (const folder of [...edges.keys()].sort()) {
    const cycle = visit(folder);
    if (cycle) return cycle;
  }
  return null;
}
