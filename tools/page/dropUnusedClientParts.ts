// A page-build step that leaves out the parts of the backend client's packages the page never
// calls. A bundler drops unused modules and functions by itself, but not unused methods of a class
// that is used: the sign-in client, for one, is a single class whose multi-factor, passkey, Web3,
// OAuth-server and admin parts come along with the e-mail code sign-in the page uses.
//
// Each entry below names a class in a package file and the methods (and constructor fields) to
// remove from it, and the calls of its log methods that can go because the page never turns the
// log on. The step fails the build, loudly, when
//   - a listed file was not part of the build, or its class or a listed member is not there, or a
//     log method is never called (the package changed shape: check the list against the new
//     version);
//   - anything in the finished script, the page or the packages, still refers to a removed member
//     by name (`x.name`, `x["name"]`, `{ name } = x`), so nothing can call what is gone.
import { parseAst, type Plugin } from "vite";

export interface ClassTrim {
  /** The package file, as found under node_modules. */
  module: string;
  className: string;
  /** Methods and accessors of the class the page never reaches. */
  methods: readonly string[];
  /** `this.<field> = …` statements of the constructor that set up features the page never uses. */
  constructorFields?: readonly string[];
  /**
   * Methods of the class that do nothing with the options the page passes (a debug log it never
   * turns on): their calls as statements go where the arguments compute nothing (names, texts,
   * members, literals); the methods stay for any other call.
   */
  quietCalls?: readonly string[];
}

/** What the page leaves out of the backend client, by package. */
export const backendClientTrims: readonly ClassTrim[] = [
  {
    // The page signs in with an e-mailed code (`signInWithOtp`, `verifyOtp`), reads the session
    // and the user, listens to session changes and signs out; sessions are refreshed automatically
    // and a returning sign-in link is read from the address. Everything else goes.
    module: "@supabase/auth-js/dist/module/GoTrueClient.js",
    className: "GoTrueClient",
    methods: [
      "isThrowOnErrorEnabled",
      // other ways of signing in or up
      "signInAnonymously",
      "signUp",
      "signInWithPassword",
      "signInWithOAuth",
      "exchangeCodeForSession",
      "signInWithWeb3",
      "signInWithEthereum",
      "signInWithSolana",
      "signInWithIdToken",
      "signInWithSSO",
      "signInWithPasskey",
      "registerPasskey",
      "reauthenticate",
      "_reauthenticate",
      "resetPasswordForEmail",
      "_handleProviderSignIn",
      "_getUrlForProvider",
      // account changes and sessions set by hand
      "updateUser",
      "_updateUser",
      "setSession",
      "_setSession",
      "refreshSession",
      "_refreshSession",
      "getUserIdentities",
      "linkIdentity",
      "linkIdentityOAuth",
      "linkIdentityIdToken",
      "unlinkIdentity",
      "stopAutoRefresh",
      "dispose",
      // verifying tokens against the server's published keys
      "fetchJwk",
      "getClaims",
      // multi-factor sign-in (the `mfa` field)
      "_enroll",
      "_unenroll",
      "_verify",
      "_challenge",
      "_challengeAndVerify",
      "_listFactors",
      "_getAuthenticatorAssuranceLevel",
      "_getRecoveryCodesStatus",
      "_generateRecoveryCodes",
      "_verifyRecoveryCode",
      "_regenerateRecoveryCodes",
      "_unenrollRecoveryCodes",
      // acting as an OAuth server (the `oauth` field)
      "_getAuthorizationDetails",
      "_approveAuthorization",
      "_denyAuthorization",
      "_listOAuthGrants",
      "_revokeOAuthGrant",
      // passkeys (the `passkey` field)
      "_startPasskeyRegistration",
      "_verifyPasskeyRegistration",
      "_startPasskeyAuthentication",
      "_verifyPasskeyAuthentication",
      "_listPasskeys",
      "_updatePasskey",
      "_deletePasskey",
    ],
    // `resend` stays although the page sends a new code with `signInWithOtp`: the realtime
    // client's own `resend` shares its name, and the check below goes by names.
    constructorFields: ["mfa", "oauth", "passkey"],
    // Its debug log writes only with the `debug` option, which the page never sets
    // (app/cloud/client.test.ts holds that).
    quietCalls: ["_debug"],
  },
  {
    // The user administration client: the sign-out revokes the session through its `signOut`.
    // The rest needs the service key, which a page never holds.
    module: "@supabase/auth-js/dist/module/GoTrueAdminApi.js",
    className: "GoTrueAdminApi",
    methods: [
      "inviteUserByEmail",
      "generateLink",
      "createUser",
      "listUsers",
      "getUserById",
      "updateUserById",
      "deleteUser",
      "_listFactors",
      "_deleteFactor",
      "_listOAuthClients",
      "_createOAuthClient",
      "_getOAuthClient",
      "_updateOAuthClient",
      "_deleteOAuthClient",
      "_regenerateOAuthClientSecret",
      "_listCustomProviders",
      "_createCustomProvider",
      "_getCustomProvider",
      "_updateCustomProvider",
      "_deleteCustomProvider",
      "_adminListPasskeys",
      "_adminDeletePasskey",
    ],
    constructorFields: ["mfa", "oauth", "customProviders", "passkey"],
  },
  {
    // The data API: the page selects, inserts, updates, upserts and deletes rows matched by
    // `eq`, `is` and `match`, and calls database functions. Other filters, the answer formats
    // and the query plans go.
    module: "@supabase/postgrest-js/dist/index.mjs",
    className: "PostgrestBuilder",
    methods: ["stripNulls", "setHeader", "returns", "overrideTypes"],
  },
  {
    module: "@supabase/postgrest-js/dist/index.mjs",
    className: "PostgrestTransformBuilder",
    methods: ["range", "abortSignal", "csv", "geojson", "explain", "rollback", "returns", "maxAffected"],
  },
  {
    module: "@supabase/postgrest-js/dist/index.mjs",
    className: "PostgrestFilterBuilder",
    methods: [
      "neq",
      "gt",
      "gte",
      "lt",
      "lte",
      "like",
      "likeAllOf",
      "likeAnyOf",
      "ilike",
      "ilikeAllOf",
      "ilikeAnyOf",
      "regexMatch",
      "regexIMatch",
      "isDistinct",
      "in",
      "notIn",
      "containedBy",
      "rangeGt",
      "rangeGte",
      "rangeLt",
      "rangeLte",
      "rangeAdjacent",
      "overlaps",
      "textSearch",
      "not",
      "or",
    ],
  },
  {
    module: "@supabase/postgrest-js/dist/index.mjs",
    className: "PostgrestClient",
    methods: ["getOpenApiSpec"],
  },
  {
    // Realtime: the page follows row changes of its household; presence, broadcast over HTTP and
    // the typed filter builder (the page writes its filter as text) go.
    module: "@supabase/realtime-js/dist/module/RealtimeChannel.js",
    className: "RealtimeChannel",
    methods: ["presenceState", "track", "untrack", "httpSend", "copyBindings"],
  },
  {
    module: "@supabase/realtime-js/dist/module/RealtimeClient.js",
    className: "RealtimeClient",
    methods: ["onHeartbeat", "_makeRef"],
    // Its log writes only to a `logger` given in the options, which the page never gives
    // (app/cloud/client.test.ts holds that).
    quietCalls: ["log"],
  },
  {
    module: "@supabase/realtime-js/dist/module/RealtimePostgresFilterBuilder.js",
    className: "RealtimePostgresFilterBuilder",
    methods: ["neq", "gt", "gte", "lt", "lte", "in", "like", "ilike", "imatch", "isDistinct", "not"],
  },
  {
    module: "@supabase/phoenix/priv/static/phoenix.mjs",
    className: "Socket",
    methods: ["getLongPollTransport", "onHeartbeat"],
  },
];

type Node = { type: string; start: number; end: number; [key: string]: unknown };

function isNode(value: unknown): value is Node {
  return typeof value === "object" && value !== null && typeof (value as Node).type === "string";
}

/** Calls `visit` for every node under `root`. */
function walk(root: unknown, visit: (node: Node) => void): void {
  const stack: unknown[] = [root];
  while (stack.length > 0) {
    const value = stack.pop();
    if (Array.isArray(value)) {
      stack.push(...value);
    } else if (isNode(value)) {
      visit(value);
      for (const key in value) {
        const child = value[key];
        if (typeof child === "object" && child !== null) stack.push(child);
      }
    }
  }
}

/** The name of a non-computed key or a string-literal key, else null. */
function keyName(key: unknown, computed: unknown): string | null {
  if (!isNode(key)) return null;
  if (!computed && key.type === "Identifier") return key.name as string;
  if (key.type === "Literal" && typeof key.value === "string") return key.value;
  return null;
}

/** The class declared at the top of the module as `class Name` or `var Name = class …`. */
function findClass(program: Node, className: string): Node | null {
  for (const statement of program.body as Node[]) {
    const declaration =
      statement.type === "ExportNamedDeclaration" || statement.type === "ExportDefaultDeclaration"
        ? (statement.declaration as Node | null)
        : statement;
    if (declaration?.type === "ClassDeclaration" && (declaration.id as Node | null)?.name === className) {
      return declaration;
    }
    if (declaration?.type === "VariableDeclaration") {
      for (const declarator of declaration.declarations as Node[]) {
        const init = declarator.init as Node | null;
        if ((declarator.id as Node).name === className && init?.type === "ClassExpression") return init;
      }
    }
  }
  return null;
}

/** `this.<field> = …;` as a statement, or null. */
function assignedThisField(statement: Node): string | null {
  if (statement.type !== "ExpressionStatement") return null;
  const expression = statement.expression as Node;
  if (expression.type !== "AssignmentExpression") return null;
  const target = expression.left as Node;
  if (target.type !== "MemberExpression" || (target.object as Node).type !== "ThisExpression") return null;
  return keyName(target.property, target.computed);
}

/** A part of the code to take out, and what takes its place. */
type Cut = { start: number; end: number; by: string };

/** Takes the cuts out, keeping their line breaks so that later lines keep their numbers. */
function cut(code: string, cuts: readonly Cut[]): string {
  let out = "";
  let at = 0;
  for (const { start, end, by } of [...cuts].sort((a, b) => a.start - b.start)) {
    out += code.slice(at, start) + by + code.slice(start, end).replace(/[^\n]/g, "");
    at = end;
  }
  return out + code.slice(at);
}

/** An expression whose evaluation calls nothing and changes nothing. */
function computesNothing(node: Node): boolean {
  switch (node.type) {
    case "Literal":
    case "Identifier":
    case "ThisExpression":
      return true;
    case "TemplateLiteral":
      return (node.expressions as Node[]).every(computesNothing);
    case "MemberExpression":
      return computesNothing(node.object as Node) && (!node.computed || (node.property as Node).type === "Literal");
    case "ChainExpression":
      return computesNothing(node.expression as Node);
    case "UnaryExpression":
      return node.operator !== "delete" && computesNothing(node.argument as Node);
    case "BinaryExpression":
    case "LogicalExpression":
      return computesNothing(node.left as Node) && computesNothing(node.right as Node);
    case "ConditionalExpression":
      return [node.test, node.consequent, node.alternate].every((n) => computesNothing(n as Node));
    case "ArrayExpression":
      return (node.elements as (Node | null)[]).every((e) => e === null || computesNothing(e));
    case "ObjectExpression":
      return (node.properties as Node[]).every(
        (p) => p.type === "Property" && !p.computed && computesNothing(p.value as Node),
      );
    default:
      return false;
  }
}

/** Whether the statement is `this.<one of names>(…);` with arguments that compute nothing. */
function quietCallOf(statement: Node, names: ReadonlySet<string>): boolean {
  if (statement.type !== "ExpressionStatement") return false;
  const call = statement.expression as Node;
  if (call.type !== "CallExpression" || call.optional) return false;
  const callee = call.callee as Node;
  return (
    callee.type === "MemberExpression" &&
    (callee.object as Node).type === "ThisExpression" &&
    names.has(keyName(callee.property, callee.computed) ?? "") &&
    (call.arguments as Node[]).every(computesNothing)
  );
}

/** Members the language calls without naming them (`await`, `JSON.stringify`, conversions, events). */
const calledImplicitly = new Set(["then", "catch", "finally", "toJSON", "toString", "valueOf", "handleEvent"]);

/**
 * The module's code with the trim's methods and constructor fields removed. Throws when the class,
 * a listed method or a listed constructor field is not found exactly as listed.
 */
export function trimClass(code: string, trim: ClassTrim): string {
  const where = `${trim.module}: class ${trim.className}`;
  const klass = findClass(parseAst(code) as unknown as Node, trim.className);
  if (!klass) throw new Error(`${where} is not declared at the top of the file`);
  const members = (klass.body as Node).body as Node[];
  const cuts: Cut[] = [];

  for (const name of trim.methods) {
    if (calledImplicitly.has(name)) {
      throw new Error(`${where}: ${name} is called without its name appearing; it cannot be dropped`);
    }
    const found = members.filter(
      (m) =>
        m.type === "MethodDefinition" &&
        !m.static &&
        m.kind !== "constructor" &&
        keyName(m.key, m.computed) === name,
    );
    if (found.length === 0) throw new Error(`${where} has no method ${name}`);
    for (const m of found) cuts.push({ start: m.start, end: m.end, by: "" });
  }

  const fields = trim.constructorFields ?? [];
  if (fields.length > 0) {
    const constructor = members.find((m) => m.type === "MethodDefinition" && m.kind === "constructor");
    if (!constructor) throw new Error(`${where} has no constructor`);
    const statements = ((constructor.value as Node).body as Node).body as Node[];
    for (const field of fields) {
      const found = statements.filter((s) => assignedThisField(s) === field);
      if (found.length !== 1) {
        throw new Error(`${where}: the constructor sets this.${field} ${found.length} times, not once`);
      }
      cuts.push({ start: found[0].start, end: found[0].end, by: "" });
    }
  }

  const quiet = new Set(trim.quietCalls ?? []);
  if (quiet.size > 0) {
    const removed = new Set(trim.methods);
    const kept = members.filter((m) => !removed.has(keyName(m.key, m.computed) ?? ""));
    for (const name of quiet) {
      if (!kept.some((m) => m.type === "MethodDefinition" && keyName(m.key, m.computed) === name)) {
        throw new Error(`${where} has no method ${name} to call quietly`);
      }
    }
    const calls: Node[] = [];
    const inCut = (node: Node) => cuts.some((c) => node.start >= c.start && node.end <= c.end);
    walk(kept, (node) => {
      if (quietCallOf(node, quiet) && !inCut(node)) calls.push(node);
    });
    if (calls.length === 0) throw new Error(`${where} makes no call of ${[...quiet].join(", ")} to leave out`);
    // An empty statement keeps `if (…) this.log(…);` a complete statement.
    for (const call of calls) cuts.push({ start: call.start, end: call.end, by: ";" });
  }
  return cut(code, cuts);
}

/**
 * Where the code refers to a member by name: `x.name`, `x?.name`, `x["name"]`, and the keys of
 * destructuring patterns (`const { name } = x`); the position of each name's first reference.
 */
export function referencedMemberNames(code: string): Map<string, number> {
  const names = new Map<string, number>();
  const add = (name: string | null, at: number) => {
    if (name !== null && !(names.get(name)! <= at)) names.set(name, at);
  };
  walk(parseAst(code), (node) => {
    if (node.type === "MemberExpression") {
      add(keyName(node.property, node.computed), (node.property as Node).start);
    } else if (node.type === "ObjectPattern") {
      for (const property of node.properties as Node[]) {
        if (property.type === "Property") add(keyName(property.key, property.computed), property.start);
      }
    }
  });
  return names;
}

/** The removed members the code still refers to, each with a piece of the code around it. */
export function referencesToRemoved(code: string, trims: readonly ClassTrim[]): string[] {
  const referenced = referencedMemberNames(code);
  const removed = new Set(trims.flatMap((t) => [...t.methods, ...(t.constructorFields ?? [])]));
  return [...removed]
    .filter((name) => referenced.has(name))
    .sort()
    .map((name) => {
      const at = referenced.get(name)!;
      return `${name} (…${code.slice(Math.max(0, at - 60), at + 40)}…)`;
    });
}

const listFile = "tools/page/dropUnusedClientParts.ts";

function normalisedId(id: string): string {
  return id.split("?")[0].replaceAll("\\", "/");
}

/** The build step (page builds only; tests and the dev server load the packages whole). */
export function dropUnusedClientParts(trims: readonly ClassTrim[] = backendClientTrims): Plugin {
  const trimmed = new Set<ClassTrim>();
  return {
    name: "kinnest:drop-unused-client-parts",
    apply: "build",
    buildStart() {
      trimmed.clear();
    },
    transform: {
      filter: { id: /node_modules/ },
      handler(code, id) {
        const path = normalisedId(id);
        const mine = trims.filter((t) => path.endsWith(`/node_modules/${t.module}`));
        if (mine.length === 0) return null;
        try {
          const out = mine.reduce((text, trim) => trimClass(text, trim), code);
          for (const trim of mine) trimmed.add(trim);
          return { code: out, map: null };
        } catch (error) {
          this.error(`${(error as Error).message}; the list in ${listFile} no longer fits the package`);
        }
      },
    },
    generateBundle(_options, bundle) {
      const missing = new Set(trims.filter((t) => !trimmed.has(t)).map((t) => `${t.module} (${t.className})`));
      if (missing.size > 0) {
        this.error(`not part of the build any more: ${[...missing].join(", ")}; check ${listFile}`);
      }
      for (const output of Object.values(bundle)) {
        if (output.type !== "chunk") continue;
        const still = referencesToRemoved(output.code, trims);
        if (still.length > 0) {
          this.error(`${output.fileName} refers to ${still.join("; ")}, which ${listFile} removes from the backend client`);
        }
      }
    },
  };
}
