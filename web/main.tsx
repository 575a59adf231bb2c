import "./styles.css";
import { render } from "preact";
import { AppRoot } from "../app/frame/AppRoot";
import { canvasMeasure, linkWebFontUnlessInstalled } from "../app/frame/webFont";

const root = document.getElementById("root");
if (!root) throw new Error("Kinnest: #root element not found in index.html");
render(<AppRoot />, root);
// After the first drawing: the web font is a refinement the page never waits for.
requestAnimationFrame(() => setTimeout(() => linkWebFontUnlessInstalled(document, canvasMeasure(document))));
