// The shell downloads calendar feeds for the page in its window: from hosts that send no
// cross-origin headers, under webcal:// addresses, and within its limits of size and time. The
// window runs with a 3 s download limit (a test-build switch) so the limit test stays short, and is
// signed in with a household so that feeds are imported from the calendar's dialog as a user would.
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { createHousehold } from "../../app/cloud/households";
import {
  feedText,
  largeFeedBytes,
  serveFeeds,
  testCertificate,
  type FeedHost,
  type TestCertificate,
} from "../e2e/feedServer";
import { Desktop, DrivenShell, returningAddress, signInFromNode, waitFor } from "./harness";

const backend = { url: inject("backendUrl"), anonKey: inject("anonKey") };
const timeoutSeconds = 3;
const desktop = new Desktop();
let shell: DrivenShell;
let host: FeedHost;
// webcal:// means https://: this host serves TLS with a certificate the window is told to trust.
let secureHost: FeedHost;
let certificate: TestCertificate;

interface Answer {
  status: number;
  failure: string | null;
  text: string;
  ms: number;
}

/** Asks the shell for a feed the way the page does, from inside the window. */
function askShell(address: string, method = "GET"): Promise<Answer> {
  return shell.executeAsync<Answer>(
    `const [address, method, done] = arguments;
     const started = performance.now();
     fetch('/desktop/feed?url=' + encodeURIComponent(address), { method })
       .then(async (r) => done({ status: r.status, failure: r.headers.get('Kinnest-Feed-Failure'),
                                 text: await r.text(), ms: performance.now() - started }))
       .catch((e) => done({ status: -1, failure: String(e), text: '', ms: performance.now() - started }));`,
    [address, method],
  );
}

beforeAll(async () => {
  host = await serveFeeds({ cors: false });
  host.files.set("/school.ics", feedText([{ summary: "Sports day", start: "20260704" }]));
  certificate = testCertificate();
  secureHost = await serveFeeds({ cors: false, tls: certificate });
  secureHost.files.set("/club.ics", feedText([{ summary: "Match day", start: "20260705T100000Z" }]));
  await desktop.start();
  const email = `feeds-${process.pid}-${Date.now().toString(36)}@example.com`;
  const parent = await signInFromNode(backend, email);
  await createHousehold("The Feed family", parent.userId, parent.client);
  parent.client.auth.stopAutoRefresh();
  shell = new DrivenShell(desktop);
  await shell.start([
    `--feed-timeout-seconds=${timeoutSeconds}`,
    `--feed-ca-file=${certificate.certFile}`,
    await returningAddress(backend, email),
  ]);
  await shell.waitForPage();
});

afterAll(async () => {
  await shell?.stop();
  await desktop.stop();
  await host?.close();
  await secureHost?.close();
  certificate?.remove();
});

describe("feeds through the shell", () => {
  it("downloads a feed whose host sends no cross-origin headers, given as a webcal:// address", async () => {
    // The page on its own cannot read it.
    const direct = await shell.executeAsync<string>(
      `fetch(arguments[0]).then(() => arguments[1]('read'), (e) => arguments[1]('refused: ' + e.message));`,
      [host.url("/school.ics")],
    );
    expect(direct).toMatch(/^refused/);

    const answer = await askShell(`webcal://127.0.0.1:${secureHost.port}/club.ics`);
    expect(answer).toMatchObject({ status: 200, failure: null });
    expect(answer.text).toContain("SUMMARY:Match day");
    expect(await askShell(host.url("/school.ics"))).toMatchObject({ status: 200, failure: null });
  });

  it("follows redirects, at most five", async () => {
    expect(await askShell(host.url("/redirect/5/school.ics"))).toMatchObject({ status: 200, failure: null });
    expect(await askShell(host.url("/redirect/6/school.ics"))).toMatchObject({
      status: 502,
      failure: "1",
      text: "The feed redirected more than 5 times",
    });
  });

  it("passes the host's status through", async () => {
    expect(await askShell(host.url("/missing.ics"))).toMatchObject({ status: 404, failure: null });
  });

  it("stops reading a feed over 5 MiB", async () => {
    expect(await askShell(host.url("/large"))).toMatchObject({
      status: 502,
      failure: "1",
      text: "The feed is larger than 5 MiB",
    });
    expect(largeFeedBytes).toBeGreaterThan(5 * 1024 * 1024);
  });

  it("gives up on a host that never answers after its time limit", async () => {
    const answer = await askShell(host.url("/silent"));
    expect(answer).toMatchObject({
      status: 502,
      failure: "1",
      text: `The feed did not arrive within ${timeoutSeconds} seconds`,
    });
    expect(answer.ms).toBeGreaterThanOrEqual(timeoutSeconds * 1000 - 100);
  });

  it.each([
    ["ftp://127.0.0.1/a.ics", "Only http, https and webcal addresses can be imported"],
    ["file:///etc/hostname", "Only http, https and webcal addresses can be imported"],
    ["http://someone:secret@127.0.0.1/a.ics", "Feed addresses with a user name or password are not supported"],
  ])("refuses %s", async (address, reason) => {
    expect(await askShell(address)).toMatchObject({ status: 502, failure: "1", text: reason });
  });

  it("answers GET only", async () => {
    const before = host.hits.get("/school.ics") ?? 0;
    expect(await askShell(host.url("/school.ics"), "POST")).toMatchObject({ status: 405, failure: "1" });
    expect(host.hits.get("/school.ics") ?? 0).toBe(before);
  });
});

const errorLine = (reason: string) =>
  `Couldn't import feed: ${reason}. (Some feeds need a server-side proxy due to CORS.)`;

describe("the feeds dialog in the desktop window", () => {
  const urlBox = "//div[@role='dialog']//input[@placeholder='https://... .ics']";
  const alert = () => shell.execute<string | null>("return document.querySelector('[role=dialog] [data-error-line]')?.innerText ?? null;");

  async function addFeed(address: string): Promise<void> {
    const box = await shell.find(urlBox);
    // Select what the box holds and type over it, as a person would; an element clear leaves the
    // page's own copy of the text as it was, and a later drawing puts it back.
    await shell.execute("arguments[0].focus(); arguments[0].select();", [{ "element-6066-11e4-a52e-4f735466cecf": box }]);
    await shell.command("POST", `/element/${box}/value`, { text: address });
    await waitFor("the address in the box", () =>
      shell.execute<boolean>("return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.value === arguments[1];", [urlBox, address]),
    );
    await shell.press("//div[@role='dialog']//button[normalize-space(.)='Add feed']");
  }

  it("imports a webcal:// feed from a host without cross-origin headers, and reports the limits", async () => {
    await shell.find("//*[@data-frame='sidebar']//nav[@aria-label='Sections']", 30_000);
    await shell.press("//*[@data-frame='sidebar']//button[@data-section='calendar']");
    await shell.press("//main//button[normalize-space(.)='Import feed']");
    const address = `webcal://127.0.0.1:${secureHost.port}/club.ics`;
    await addFeed(address);
    const row = await shell.find("//div[@role='dialog']//*[@data-feed-row]");
    const rowText = await shell.execute<string>("return arguments[0].innerText;", [{ "element-6066-11e4-a52e-4f735466cecf": row }]);
    expect(rowText).toContain(`1 events - ${address}`);
    expect(await alert()).toBeNull();
    desktop.screenshotWindow("shell-feeds-dialog.png");

    // A refresh downloads the file again (the shell's answer is never served from a cache).
    secureHost.files.set(
      "/club.ics",
      feedText([
        { summary: "Match day", start: "20260705T100000Z" },
        { summary: "Cup final", start: "20260712T100000Z" },
      ]),
    );
    const asked = secureHost.hits.get("/club.ics") ?? 0;
    await shell.press("//div[@role='dialog']//*[@data-feed-row]//button[normalize-space(.)='Refresh']");
    await waitFor("the refreshed feed", () =>
      shell.execute<boolean>(
        "return document.querySelector('[data-feed-row]').innerText.includes(arguments[0]);",
        [`2 events - ${address}`],
      ),
    );
    expect(secureHost.hits.get("/club.ics")).toBe(asked + 1);

    await addFeed(host.url("/large"));
    await waitFor("the size error", async () => (await alert()) ?? undefined);
    expect(await alert()).toBe(errorLine("The feed is larger than 5 MiB"));

    await addFeed(host.url("/silent"));
    await waitFor("the time-limit error", async () => ((await alert()) === null ? "cleared" : undefined));
    await waitFor("the time-limit error", async () => (await alert()) ?? undefined, 15_000);
    expect(await alert()).toBe(errorLine(`The feed did not arrive within ${timeoutSeconds} seconds`));
    desktop.screenshotWindow("shell-feeds-dialog-error.png");
  });
});
