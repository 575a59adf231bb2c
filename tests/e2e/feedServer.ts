// A calendar host for feed tests: serves the files a test puts in `files` on 127.0.0.1, with or
// without cross-origin headers, and a few misbehaving paths.
//
//   const host = await serveFeeds({ cors: true });
//   host.files.set("/school.ics", feedText([{ summary: "Sports day", start: "20260704" }]));
//   host.url("/school.ics")   // http://127.0.0.1:<port>/school.ics
//
// Paths that are not files: /missing answers 404; /silent accepts the request and never answers;
// /large sends 5 MiB and one byte; /redirect/<n>/<path> redirects n times, then to <path>.
import { execFileSync } from "node:child_process";
import { createServer as createHttpServer, type RequestListener, type ServerResponse } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface FeedHost {
  files: Map<string, string>;
  /** How many requests each path got. */
  hits: Map<string, number>;
  port: number;
  url(path: string): string;
  close(): Promise<void>;
}

export interface FeedEventLines {
  summary?: string;
  start: string;
  extra?: string[];
}

/** A calendar file with the given events, CR LF line ends. */
export function feedText(events: FeedEventLines[]): string {
  const lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Kinnest tests//EN"];
  for (const e of events) {
    lines.push("BEGIN:VEVENT", `DTSTART:${e.start}`);
    if (e.summary !== undefined) lines.push(`SUMMARY:${e.summary}`);
    lines.push(...(e.extra ?? []), "END:VEVENT");
  }
  lines.push("END:VCALENDAR", "");
  return lines.join("\r\n");
}

export const largeFeedBytes = 5 * 1024 * 1024 + 1;

export interface TestCertificate {
  key: string;
  cert: string;
  /** A file holding the certificate, for clients that must trust it. */
  certFile: string;
  remove(): void;
}

/** A self-signed certificate for 127.0.0.1, made with openssl in a temporary folder. */
export function testCertificate(): TestCertificate {
  const dir = mkdtempSync(join(tmpdir(), "kinnest-feed-tls-"));
  const [keyFile, certFile] = [join(dir, "key.pem"), join(dir, "cert.pem")];
  execFileSync(
    "openssl",
    ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyFile, "-out", certFile, "-days", "2",
     "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:TRUE"],
    { stdio: "ignore" },
  );
  return {
    key: readFileSync(keyFile, "utf8"),
    cert: readFileSync(certFile, "utf8"),
    certFile,
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

export interface FeedHostOptions {
  cors: boolean;
  /** Serve HTTPS with this certificate instead of plain HTTP. */
  tls?: TestCertificate;
}

export async function serveFeeds({ cors, tls }: FeedHostOptions): Promise<FeedHost> {
  const files = new Map<string, string>();
  const hits = new Map<string, number>();
  const held = new Set<ServerResponse>();
  const listener: RequestListener = (request, response) => {
    const path = new URL(request.url ?? "/", "http://localhost").pathname;
    hits.set(path, (hits.get(path) ?? 0) + 1);
    const headers: Record<string, string> = cors ? { "Access-Control-Allow-Origin": "*" } : {};
    const redirect = /^\/redirect\/(\d+)(\/.*)$/.exec(path);
    if (redirect) {
      const left = Number(redirect[1]);
      const location = left > 1 ? `/redirect/${left - 1}${redirect[2]}` : redirect[2];
      response.writeHead(302, { ...headers, Location: location });
      response.end();
    } else if (path === "/silent") {
      held.add(response);
    } else if (path === "/large") {
      response.writeHead(200, { ...headers, "Content-Type": "text/calendar" });
      response.end(Buffer.alloc(largeFeedBytes, "x"));
    } else if (files.has(path)) {
      response.writeHead(200, { ...headers, "Content-Type": "text/calendar; charset=utf-8" });
      response.end(files.get(path));
    } else {
      response.writeHead(404, { ...headers, "Content-Type": "text/plain" });
      response.end("not found");
    }
  };
  const server = tls ? createHttpsServer({ key: tls.key, cert: tls.cert }, listener) : createHttpServer(listener);
  await new Promise<void>((done, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => done());
  });
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("feed host has no port");
  const port = address.port;
  return {
    files,
    hits,
    port,
    url: (path) => `${tls ? "https" : "http"}://127.0.0.1:${port}${path}`,
    close: () =>
      new Promise<void>((done) => {
        for (const response of held) response.destroy();
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}
