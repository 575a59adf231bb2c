import "./styles.css";
import { render } from "preact";
import { AppRoot } from "../app/frame/AppRoot";

/**
 * The Inter faces from the web-font service, asked for after the first drawing so that they never hold
 * it up: a device with Inter installed draws with it at once (the style sheet names it first), others
 * with the system face until the service answers (never, offline).
 */
const webFontSheet = "https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600;700;800&display=swap";

const root = document.getElementById("root");
if (!root) throw new Error("Kinnest: #root element not found in index.html");
render(<AppRoot />, root);

requestAnimationFrame(() => {
  const link = document.createElement("link");
  link.rel = "stylesheet";
  link.href = webFontSheet;
  document.head.append(link);
});
