// A family with one record of every kind the calendar shows on the 12th of this month, and football
// every Saturday; shared by the browser and the real shell's calendar tests. The page runs on this
// machine's clock and zone, so the month is worked out here the same way.

const pad = (n: number) => String(n).padStart(2, "0");
const weekdayIds = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"] as const;

export function calendarFamily(now: Date = new Date()) {
  const [year, month] = [now.getFullYear(), now.getMonth() + 1];
  const key = (day: number) => `${year}-${pad(month)}-${pad(day)}`;
  const busyDay = key(12);
  const busyWeekday = weekdayIds[new Date(year, month - 1, 12).getDay()];
  const daysInMonth = new Date(year, month, 0).getDate();
  const weekdaysInMonth = (id: string) =>
    Array.from({ length: daysInMonth }, (_, i) => weekdayIds[new Date(year, month - 1, i + 1).getDay()]).filter(
      (day) => day === id,
    ).length;

  const family = {
    members: [
      { id: "maya", name: "Maya", role: "kid", age: "9", color: "#ec4899", birthDate: `${year - 9}-${pad(month)}-12` },
      { id: "sam", name: "Sam", role: "parent", age: "", color: "#10b981" },
    ],
    activities: [
      { id: "a1", title: "Football", memberId: "sam", day: "sat", time: "10:00", location: "", notes: "" },
      { id: "a2", title: "Piano", memberId: "maya", day: busyWeekday, time: "17:00", location: "", notes: "" },
    ],
    reminders: [
      {
        id: "r1",
        memberId: "sam",
        title: "Dentist",
        datetime: new Date(year, month - 1, 12, 9, 30).toISOString(),
        repeat: "none",
        done: false,
      },
    ],
    education: {
      subjects: [
        { id: "math", kidId: "maya", name: "Math", color: "#6366f1" },
        { id: "art", kidId: "maya", name: "Art", color: "#ec4899" },
      ],
      homework: [
        { id: "h1", kidId: "maya", subjectId: "math", title: "Fractions", dueDate: busyDay, done: false },
        { id: "h2", kidId: "maya", subjectId: "art", title: "Draw a tree", dueDate: "", done: true },
      ],
      grades: [
        { id: "g1", kidId: "maya", subjectId: "math", score: 18, max: 20, label: "Test 1", date: key(2) },
        { id: "g2", kidId: "maya", subjectId: "math", score: 7, max: 10, label: "Quiz", date: key(9) },
      ],
      reading: [{ id: "b1", kidId: "maya", title: "Matilda", author: "Roald Dahl", status: "reading", progress: 40 }],
    },
    goals: [
      {
        id: "g1",
        memberId: "sam",
        category: "health",
        title: "Run 5k",
        description: "",
        targetDate: busyDay,
        progress: 20,
        milestones: [],
      },
    ],
    feeds: [
      {
        id: "school",
        url: "https://example.com/school.ics",
        name: "School",
        color: "#0f766e",
        lastFetched: now.toISOString(),
        events: [{ id: "e1", feedId: "school", title: "Open day", start: busyDay, allDay: true }],
      },
    ],
  };

  return {
    now,
    year,
    month,
    key,
    busyDay,
    busyWeekday,
    family,
    /** The five items of the 12th that are not weekly activities. */
    datedItems: 5,
    /** The weekly activities on the days of this month. */
    activityItems: weekdaysInMonth("sat") + weekdaysInMonth(busyWeekday),
    /** Everything on the 12th: the dated items, the piano, and the football on a Saturday. */
    busyDayItems: 5 + 1 + (busyWeekday === "sat" ? 1 : 0),
  };
}
