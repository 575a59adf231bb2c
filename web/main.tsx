import "./styles.css";
import { render } from "preact";
import { AppRoot } from "../app/frame/AppRoot";

const root = document.getElementById("root");
if (!root) throw new Error("Kinnest: #root element not found in index.html");
render(<AppRoot />, root);
