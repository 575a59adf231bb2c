// @vitest-environment node
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import { afterAll, describe, expect, it } from "vitest";
import {
  backendClientTrims,
  dropUnusedClientParts,
  referencedMemberNames,
  referencesToRemoved,
  trimClass,
  type ClassTrim,
} from "./dropUnusedClientParts";

const library = `import { helper } from "./helper";
export default class Client {
  constructor(options) {
    this.url = options.url;
    this.admin = new Admin(this.url);
    this.extra = { go: this._extra.bind(this) };
  }
  // the one call the page makes
  async signIn(email) { return this._post("/otp", { email }); }
  async signUp(email, password) { return this._post("/signup", { email, password }); }
  async _extra() { return helper("/extra-endpoint"); }
  get ready() { return true; }
  set ready(value) {}
  _post(path, body) { return [this.url + path, body]; }
}
`;

describe("trimClass", () => {
  const trim = (over: Partial<ClassTrim>): ClassTrim => ({
    module: "lib/client.js",
    className: "Client",
    methods: [],
    ...over,
  });

  it("removes the listed methods, accessors and constructor fields and keeps the rest and the line count", () => {
    const out = trimClass(library, trim({ methods: ["signUp", "_extra", "ready"], constructorFields: ["extra"] }));
    expect(out).not.toContain("/signup");
    expect(out).not.toContain("/extra-endpoint");
    expect(out).not.toContain("this.extra");
    expect(out).not.toContain("ready");
    for (const kept of ["async signIn(email)", "_post(path, body)", "this.url = options.url", "this.admin = new Admin"]) {
      expect(out).toContain(kept);
    }
    expect(out.split("\n")).toHaveLength(library.split("\n").length);
  });

  it.each([
    ["export class Client {", "export class Client { a() { return 1; } b() { return 2; } }"],
    ["class Client {", "class Client { a() { return 1; } b() { return 2; } }\nexport { Client };"],
    ["var Client = class {", "var Client = class { a() { return 1; } b() { return 2; } };\nexport { Client };"],
    ["var Client = class extends Base {", "var Base = class {};\nvar Client = class extends Base { a() { return 1; } b() { return 2; } };"],
  ])("finds the class declared as %s", (_, code) => {
    const out = trimClass(code, trim({ methods: ["b"] }));
    expect(out).toContain("a() { return 1; }");
    expect(out).not.toContain("return 2");
  });

  it("removes a method only from the class it names", () => {
    const code = "class Other { b() { return 'other'; } }\nclass Client { b() { return 'client'; } }";
    const out = trimClass(code, trim({ methods: ["b"] }));
    expect(out).toContain("'other'");
    expect(out).not.toContain("'client'");
  });

  it.each([
    ["a class that is not there", { className: "Gone" }, "class Gone is not declared"],
    ["a method that is not there", { methods: ["signInWithPassword"] }, "has no method signInWithPassword"],
    ["a static method", { methods: ["create"] }, "has no method create"],
    ["a field the constructor does not set", { constructorFields: ["mfa"] }, "sets this.mfa 0 times"],
    ["a method called without its name", { methods: ["then"] }, "then is called without its name"],
  ])("fails on %s, so a changed package stops the build", (_, over, message) => {
    const code = `${library}\nexport class Static { static create() {} }`;
    expect(() => trimClass(code, trim(over))).toThrow(message);
  });

  it("keeps non-ASCII text before the class intact", () => {
    const code = 'const greeting = "Grüß dich 👋";\nclass Client { a() { return greeting; } b() {} }';
    expect(trimClass(code, trim({ methods: ["b"] }))).toBe(
      'const greeting = "Grüß dich 👋";\nclass Client { a() { return greeting; }  }',
    );
  });
});

describe("quiet calls", () => {
  const client = (body: string) =>
    `class Client {\n  _debug(...args) { if (this.debugOn) console.log(...args); return this; }\n  run(x, y) {\n${body}\n  }\n}`;
  const quiet = (body: string) =>
    trimClass(client(body), { module: "m.js", className: "Client", methods: [], quietCalls: ["_debug"] });

  it.each([
    ["left out with texts and names", 'this._debug("#run()", "begin", x);', true],
    ["left out with members and templates", "this._debug(`at ${x.y}`, this.state, y?.z, x['k'], !x, x + 1, x ? 1 : 2, [x], { x });", true],
    ["kept with a call in the arguments", 'this._debug("#run()", x.toString());', false],
    ["kept with a new object in the arguments", 'this._debug("#run()", new Error().stack);', false],
    ["kept with a function in the arguments", "this._debug(() => x());", false],
    ["kept with an assignment in the arguments", "this._debug((x = 1));", false],
    ["kept with a spread", "this._debug(...x);", false],
    ["kept with a value that is used", 'return this._debug("#run()");', false],
    ["kept with another object's method", 'y._debug("#run()");', false],
  ])("%s", (_, body, leftOut) => {
    const out = quiet(`${body}\nthis._debug("#run()", "end");`);
    expect(out.includes(body)).toBe(!leftOut);
    expect(out).not.toContain('"end"');
    expect(out).toContain("_debug(...args) {");
  });

  it("keeps a statement the call was the body of", () => {
    const out = quiet('if (x) this._debug("#run()", "x");\nnext();');
    expect(out).toContain("if (x) ;");
    expect(out).toContain("next();");
    expect(() => new Function(`${out}; return Client;`)).not.toThrow();
  });

  it.each([
    ["a method that is not there", ["_log"], "has no method _log to call quietly"],
    ["a method never called quietly", ["run"], "makes no call of run to leave out"],
  ])("fails on %s", (_, quietCalls, message) => {
    expect(() =>
      trimClass(client('this._debug("x");'), { module: "m.js", className: "Client", methods: [], quietCalls }),
    ).toThrow(message);
  });
});

describe("references to removed members", () => {
  const removed: ClassTrim[] = [{ module: "m.js", className: "C", methods: ["signUp"], constructorFields: ["mfa"] }];

  it.each([
    ["a call", "client.auth.signUp(email)", ["signUp"]],
    ["an optional call", "client?.auth?.signUp?.(email)", ["signUp"]],
    ["a string key", 'client.auth["signUp"](email)', ["signUp"]],
    ["destructuring", "const { signUp, other } = client.auth;", ["signUp"]],
    ["a field", "client.auth.mfa.enroll()", ["mfa"]],
    ["both", "a.signUp(); b.mfa;", ["mfa", "signUp"]],
    ["a function of the same name", "function signUp() {} signUp();", []],
    ["an object key", "const options = { signUp: true, mfa: 1 };", []],
    ["a text", 'console.log("signUp mfa")', []],
  ])("%s", (_, code, expected) => {
    expect(referencesToRemoved(code, removed).map((r) => r.split(" ")[0])).toEqual(expected);
  });

  it("shows where the first reference is", () => {
    expect(referencesToRemoved("let x = 1;\nclient.auth.signUp(email);", removed)).toEqual([
      "signUp (…let x = 1;\nclient.auth.signUp(email);…)",
    ]);
    expect(referencedMemberNames("a.b; c.b; d.e").get("b")).toBe(2);
  });
});

describe("the page's list", () => {
  it("names each class of a package file once, and each member of a class once", () => {
    const classes = backendClientTrims.map((t) => `${t.module} ${t.className}`);
    expect(new Set(classes).size).toBe(classes.length);
    for (const t of backendClientTrims) {
      const members = [...t.methods, ...(t.constructorFields ?? [])];
      expect(new Set(members).size, t.className).toBe(members.length);
    }
  });

  it("fits the installed packages", () => {
    for (const t of backendClientTrims) {
      const code = readFileSync(join(import.meta.dirname, "../../node_modules", t.module), "utf8");
      expect(() => trimClass(code, t)).not.toThrow();
    }
  });
});

describe("the build step", () => {
  const root = mkdtempSync(join(tmpdir(), "kinnest-trim-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  const packageDir = join(root, "node_modules/example-client");
  mkdirSync(packageDir, { recursive: true });
  writeFileSync(join(packageDir, "package.json"), JSON.stringify({ name: "example-client", type: "module", module: "client.js" }));
  writeFileSync(join(packageDir, "client.js"), library.replace('import { helper } from "./helper";', 'import { helper } from "./helper.js";'));
  writeFileSync(join(packageDir, "helper.js"), "export const helper = (path) => fetch(path);\nexport class Admin {}\n");
  const exampleTrims: ClassTrim[] = [
    { module: "example-client/client.js", className: "Client", methods: ["signUp", "_extra"], constructorFields: ["extra"] },
  ];

  let builds = 0;
  async function buildPage(page: string, trims: readonly ClassTrim[] = exampleTrims): Promise<string> {
    const dir = join(root, `page-${++builds}`);
    mkdirSync(dir);
    writeFileSync(join(dir, "main.js"), page);
    const outDir = join(dir, "out");
    await build({
      configFile: false,
      root,
      logLevel: "silent",
      plugins: [dropUnusedClientParts(trims)],
      build: { outDir, lib: { entry: join(dir, "main.js"), formats: ["es"], fileName: "page" }, minify: true },
    });
    return readFileSync(join(outDir, readdirSync(outDir).find((f) => /\.m?js$/.test(f))!), "utf8");
  }
  const page = 'import Client from "example-client";\nconst client = new Client({ url: location.origin });\nglobalThis.go = (email) => client.signIn(email);\n';

  it("leaves the removed parts out of the script", async () => {
    const script = await buildPage(page);
    expect(script).toContain("/otp");
    expect(script).not.toContain("/signup");
    expect(script).not.toContain("/extra-endpoint");
  });

  it("fails when the page calls a removed method", async () => {
    await expect(buildPage(`${page}globalThis.join = (e, p) => client.signUp(e, p);\n`)).rejects.toThrow(
      /refers to signUp .*which tools\/page\/dropUnusedClientParts.ts removes/s,
    );
  });

  it.each([
    ["a method the package no longer has", [{ ...exampleTrims[0], methods: ["signInWithPassword"] }], /has no method signInWithPassword/],
    ["a file the build no longer holds", [...exampleTrims, { module: "example-client/gone.js", className: "Gone", methods: ["x"] }], /not part of the build any more: example-client\/gone.js/],
  ])("fails on %s", async (_, trims, message) => {
    await expect(buildPage(page, trims)).rejects.toThrow(message);
  });
});
