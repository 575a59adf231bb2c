import "./startMark";
import "./styles.css";
import { render } from "preact";
import { AppRoot } from "../app/frame/AppRoot";
import { canvasMeasure, linkWebFontUnlessInstalled } from "../app/frame/webFont";

const root = document.getElementById("root");
if (!root) throw new Error("Kinnest: #root element not found in index.html");
performance.mark("kinnest:modules-run");
render(<AppRoot />, root);
performance.mark("kinnest:rendered");
// After the first drawing, once the page has nothing else to do: the web font is a refinement the page
// never waits for, and telling whether the system has Inter asks the system for two more faces (a few
// milliseconds that would otherwise come before the rest of the start's work).
const linkWebFont = () => linkWebFontUnlessInstalled(document, canvasMeasure(document));
requestAnimationFrame(() =>
  setTimeout(() => {
    if (typeof requestIdleCallback === "function") requestIdleCallback(linkWebFont, { timeout: 1000 });
    else setTimeout(linkWebFont, 100);
  }),
);
