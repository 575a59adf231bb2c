import type { JSX } from "preact";

type Shape =
  | { path: string }
  | { circle: [cx: number, cy: number, r: number] }
  | { rect: [x: number, y: number, width: number, height: number, radius: number] };

/** The line icons, each a list of shapes on a 24-unit grid. */
const shapes = {
  home: [{ path: "M3 11.5 12 4l9 7.5V20a1 1 0 0 1-1 1h-5v-6h-6v6H4a1 1 0 0 1-1-1v-8.5Z" }],
  calendar: [{ rect: [3, 5, 18, 16, 2] }, { path: "M3 9h18M8 3v4M16 3v4" }],
  wallet: [
    { path: "M3 7a2 2 0 0 1 2-2h12a2 2 0 0 1 2 2v2H5a2 2 0 0 0-2 2V7Z" },
    { path: "M3 11h16a2 2 0 0 1 2 2v5a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7Z" },
    { circle: [17, 15, 1.2] },
  ],
  target: [{ circle: [12, 12, 9] }, { circle: [12, 12, 5] }, { circle: [12, 12, 1.5] }],
  book: [{ path: "M4 4h10a4 4 0 0 1 4 4v12H8a4 4 0 0 1-4-4V4Zm0 0v12a4 4 0 0 0 4 4M18 8h2" }],
  bell: [{ path: "M6 16V11a6 6 0 0 1 12 0v5l1.5 2H4.5L6 16Z" }, { path: "M10 20a2 2 0 0 0 4 0" }],
  users: [
    { circle: [9, 8, 3.5] },
    { path: "M2.5 20a6.5 6.5 0 0 1 13 0" },
    { circle: [17, 9, 2.5] },
    { path: "M15 20a5 5 0 0 1 6.5-4.8" },
  ],
  plus: [{ path: "M12 5v14M5 12h14" }],
  pencil: [{ path: "m4 20 4-1L20 7l-3-3L5 16l-1 4Z" }],
  trash: [{ path: "M4 7h16M9 7V4h6v3M6 7l1 13a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-13" }],
  x: [{ path: "M6 6l12 12M18 6 6 18" }],
  check: [{ path: "m5 12 5 5L20 7" }],
  chevron: [{ path: "m9 6 6 6-6 6" }],
  menu: [{ path: "M4 6h16M4 12h16M4 18h16" }],
  sparkle: [
    {
      path: "M12 3v4M12 17v4M3 12h4M17 12h4M6 6l2.5 2.5M15.5 15.5 18 18M6 18l2.5-2.5M15.5 8.5 18 6",
    },
  ],
  clock: [{ circle: [12, 12, 9] }, { path: "M12 7v5l3 2" }],
  flag: [{ path: "M5 21V4h11l-2 4 2 4H5" }],
  cap: [{ path: "m3 9 9-4 9 4-9 4-9-4Zm3 1.5V15c0 1.5 3 3 6 3s6-1.5 6-3v-4.5" }],
  cloud: [{ path: "M7 18a4 4 0 0 1-.4-7.98A5.5 5.5 0 0 1 17 11.5a3.5 3.5 0 0 1-.5 6.98z" }],
} satisfies Record<string, Shape[]>;

export type IconName = keyof typeof shapes;

export const iconNames = Object.keys(shapes) as IconName[];

export function isIconName(name: string): name is IconName {
  return Object.hasOwn(shapes, name);
}

export interface IconProps {
  /** A name outside the set draws an empty icon of the same size. */
  name: IconName | (string & {});
  /** Width and height in pixels; 20 unless given. */
  size?: number;
  class?: string;
}

function drawShape(shape: Shape, key: number): JSX.Element {
  if ("path" in shape) return <path key={key} d={shape.path} />;
  if ("circle" in shape) {
    const [cx, cy, r] = shape.circle;
    return <circle key={key} cx={cx} cy={cy} r={r} />;
  }
  const [x, y, width, height, radius] = shape.rect;
  return <rect key={key} x={x} y={y} width={width} height={height} rx={radius} />;
}

export function Icon({ name, size = 20, class: className }: IconProps) {
  const parts: Shape[] = isIconName(name) ? shapes[name] : [];
  return (
    <svg
      class={className}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={1.7}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
      data-icon={name}
    >
      {parts.map(drawShape)}
    </svg>
  );
}
