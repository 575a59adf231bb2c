export * from "./types";
export * from "./ids";
export * from "./palettes";
export * from "./dates";
export * from "./format";
export * from "./defaults";
export * from "./store";
export * from "./holder";
