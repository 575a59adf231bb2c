/*
 * Serves two fixed texts, the outbox page and its script, to browsers on this machine.
 * outboxPageResponse checks method and origin, then picks the script by path or the page through
 * wantsOutboxPage, and staticAnswer gives both the same headers. The loaded script calls /_outbox
 * again with an Authorization header; that makes wantsOutboxPage false, so the request gets
 * nullopt here and is left to the caller.
 */
#include "outbox_page.h"

#include "outbox_access.h"

namespace kinnest {

namespace {

// The script looks up the ids mails, status, token-form and token, so they must change in both
// texts together. The form[hidden] rule is needed because display: flex on form would otherwise
// override the hidden attribute. With defer the script runs once the document is parsed, so its
// lookups find their elements.
constexpr const char* kPage = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>Kinnest outbox</title>
<style>
  body { margin: 0; font: 15px/1.5 system-ui, sans-serif; background: #f5f6fb; color: #0f172a; }
  main { max-width: 760px; margin: 0 auto; padding: 24px 16px 48px; }
  h1 { font-size: 22px; margin: 0 0 4px; }
  p.lead { margin: 0 0 20px; color: #475569; }
  form { display: flex; gap: 8px; margin-bottom: 20px; }
  form[hidden] { display: none; }
  input { flex: 1; padding: 8px 10px; border: 1px solid #cbd5e1; border-radius: 10px; font: inherit; }
  button { padding: 6px 12px; border: 1px solid #4f46e5; border-radius: 10px; background: #4f46e5;
           color: #fff; font: inherit; cursor: pointer; }
  button.quiet { background: #fff; color: #4338ca; border-color: #c7d2fe; }
  button:focus-visible, input:focus-visible, a:focus-visible { outline: 3px solid #4338ca; outline-offset: 2px; }
  article { background: #fff; border: 1px solid #e2e8f0; border-radius: 14px; padding: 14px 16px; margin-bottom: 12px; }
  .meta { color: #475569; font-size: 13px; }
  .subject { font-weight: 600; margin: 2px 0 8px; }
  .row { display: flex; flex-wrap: wrap; align-items: center; gap: 8px; margin-top: 6px; }
  .code { font: 600 24px/1.2 ui-monospace, monospace; letter-spacing: 4px; }
  .link { font: 13px ui-monospace, monospace; word-break: break-all; color: #334155; }
  pre { white-space: pre-wrap; overflow-wrap: anywhere; margin: 8px 0 0; font: 13px/1.5 ui-monospace, monospace; color: #334155; }
  #status { color: #be123c; }
</style>
<script src="/_outbox.js" defer></script>
</head>
<body>
<main>
  <h1>Kinnest outbox</h1>
  <p class="lead">Mails of this household server, newest first. They are not sent anywhere unless a mail relay
  is set up. Only the person who runs the server can read them, with the token in its
  <code>outbox-token</code> file.</p>
  <form id="token-form" hidden>
    <label for="token" class="meta">Outbox token</label>
    <input id="token" autocomplete="off" spellcheck="false">
    <button type="submit">Show mails</button>
  </form>
  <p id="status" role="status"></p>
  <section id="mails" aria-live="polite"></section>
</main>
</body>
</html>
)HTML";

// load() runs at the start, on submit, and every 3 seconds while a token is set and the form is
// hidden. A refused token shows the form and so stops the polling; a failed fetch leaves the form
// as it was, so a page already showing mails keeps trying. draw() expects the list oldest first
// and rebuilds it whole each time, so nothing kept in its nodes outlives a poll.
constexpr const char* kScript = R"JS("use strict";
// Reads the mails with the token and draws them as text only: nothing of a mail becomes markup.
(function () {
  const mails = document.getElementById("mails");
  const status = document.getElementById("status");
  const form = document.getElementById("token-form");
  const box = document.getElementById("token");
  let token = new URLSearchParams(location.hash.slice(1)).get("token") || "";

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function copyButton(label, value) {
    const button = element("button", "quiet", label);
    button.type = "button";
    button.addEventListener("click", async () => {
      try {
        await navigator.clipboard.writeText(value);
        button.textContent = "Copied";
      } catch {
        button.textContent = "Select and copy it";
      }
      setTimeout(() => { button.textContent = label; }, 1500);
    });
    return button;
  }

  function draw(list) {
    mails.replaceChildren();
    if (list.length === 0) {
      mails.append(element("p", "meta", "No mails yet."));
      return;
    }
    for (const mail of list.slice().reverse()) {
      const article = element("article");
      const when = new Date(mail.created_at);
      article.append(element("div", "meta", "To " + mail.to + " \u00b7 " + when.toLocaleString()));
      article.append(element("div", "subject", mail.subject || ""));
      if (mail.code) {
        const row = element("div", "row");
        row.append(element("span", "code", mail.code), copyButton("Copy code", mail.code));
        article.append(row);
      }
      if (mail.link) {
        const row = element("div", "row");
        const open = element("a", "", "Open sign-in link");
        open.href = mail.link;
        row.append(open, copyButton("Copy link", mail.link));
        article.append(row, element("div", "link", mail.link));
      }
      if (mail.invite_code) {
        const row = element("div", "row");
        row.append(element("span", "meta", "Invite code " + mail.invite_code),
                   copyButton("Copy invite code", mail.invite_code));
        article.append(row);
      }
      if (mail.text) article.append(element("pre", "", mail.text));
      mails.append(article);
    }
  }

  async function load() {
    if (!token) {
      form.hidden = false;
      status.textContent = "Enter the outbox token to read the mails.";
      return;
    }
    const answer = await fetch("/_outbox", {
      headers: { Authorization: "Bearer " + token, Accept: "application/json" },
      cache: "no-store",
    }).catch(() => null);
    if (!answer) {
      status.textContent = "The household server does not answer.";
      return;
    }
    if (!answer.ok) {
      form.hidden = false;
      status.textContent = "This token does not open the outbox.";
      return;
    }
    status.textContent = "";
    form.hidden = true;
    draw(await answer.json());
  }

  form.addEventListener("submit", (event) => {
    event.preventDefault();
    token = box.value.trim();
    load();
  });
  load();
  setInterval(() => { if (token && form.hidden) load(); }, 3000);
})();
)JS";

// Both tests are needed: a page opened under another name that resolves to a loopback address
// comes over loopback too, but its Host header still carries that other name.
bool fromThisMachine(const HttpRequest& req) {
  return req.from_loopback && isLoopbackHost(req.header("host").value_or(""));
}

HttpResponse staticAnswer(const char* body, const char* type) {
  HttpResponse r;
  r.status = 200;
  // With nosniff below, a browser refuses a script whose type is not a JavaScript one, so the type
  // must fit the body.
  r.content_type = type;
  r.body = body;
  // The two 'self' entries admit /_outbox.js and the fetch of /_outbox; 'unsafe-inline' covers the
  // style block only, so script written into the page would not run. An image or font added to the
  // page stays blocked until the policy names it.
  r.headers = {
      {"Cache-Control", "no-store"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; connect-src 'self'; style-src 'unsafe-inline'; "
       "img-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
  return r;
}

}  // namespace

bool wantsOutboxPage(const HttpRequest& req) {
  // Only the presence of Authorization counts, not its value.
  if (req.method != "GET" || req.path != "/_outbox" || req.header("authorization")) return false;
  const std::string accept = req.header("accept").value_or("");
  return accept.find("text/html") != std::string::npos;
}

std::optional<HttpResponse> outboxPageResponse(const HttpRequest& req) {
  if (req.method != "GET" || !fromThisMachine(req)) return std::nullopt;
  // Chosen by path alone, since a browser loading a script does not ask for text/html.
  if (req.path == "/_outbox.js") return staticAnswer(kScript, "text/javascript; charset=utf-8");
  if (wantsOutboxPage(req)) return staticAnswer(kPage, "text/html; charset=utf-8");
  return std::nullopt;
}

}  // namespace kinnest
