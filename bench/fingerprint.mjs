#!/usr/bin/env node
// The fingerprint of a whole family document, as a start works it out once: the time, the memory
// allocated while it runs (the young generation is made large enough that no collection runs
// meanwhile) and what stays remembered afterwards, for a fresh parse of the document each round.
//
//   node --experimental-strip-types --expose-gc --min-semi-space-size=128 --max-semi-space-size=128 \
//     bench/fingerprint.mjs [preset: small | 1y | 5y] [rounds]
import { resolve } from "node:path";
import { loadFamilyGenerator } from "./lib/page.mjs";

const repo = resolve(import.meta.dirname, "..");
if (typeof globalThis.gc !== "function") throw new Error("run with --expose-gc (see the header)");
const { documentHash } = await import(resolve(repo, "app/cloud/documentHash.ts"));
const generateFamily = await loadFamilyGenerator(repo);
const preset = process.argv[2] ?? "1y";
const rounds = Number(process.argv[3] ?? 9);
const text = JSON.stringify(generateFamily({ preset, seed: 1 }));

const samples = [];
for (let i = 0; i < rounds; i++) {
  const doc = JSON.parse(text);
  globalThis.gc();
  globalThis.gc();
  const before = process.memoryUsage().heapUsed;
  const start = performance.now();
  const fingerprint = documentHash(doc);
  const ms = performance.now() - start;
  const allocated = process.memoryUsage().heapUsed - before;
  globalThis.gc();
  globalThis.gc();
  const kept = process.memoryUsage().heapUsed - before;
  samples.push({ fingerprint, ms, allocatedKiB: allocated / 1024, keptKiB: kept / 1024 });
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`${preset} (${(text.length / 1024).toFixed(0)} KiB), ${rounds} rounds, fingerprint ${samples[0].fingerprint}`);
console.log(`first round: ${samples[0].ms.toFixed(1)} ms, ${samples[0].allocatedKiB.toFixed(0)} KiB allocated`);
for (const key of ["ms", "allocatedKiB", "keptKiB"]) console.log(`median ${key}: ${median(samples.map((s) => s[key])).toFixed(1)}`);
