import "./styles.css";
import { render } from "preact";

const root = document.getElementById("root");
if (!root) throw new Error("Kinnest: #root element not found in index.html");
render(<h1 class="p-8 text-2xl font-bold text-brand-600">Kinnest</h1>, root);
