// The local calendar day. Smart mixes and the in-season list depend on it, so
// a timer renews it one second after each local midnight: seasonal tracks
// come and go without a restart.
import { useEffect, useState } from "react";

const AFTER_MIDNIGHT_MS = 1000;

export function day_key(date: Date): string {
  return `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`;
}

// From `now` to one second after the next local midnight (a DST day is 23 or 25 hours long).
export function ms_until_next_day(now: Date): number {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return midnight.getTime() + AFTER_MIDNIGHT_MS - now.getTime();
}

// A date within the current local day; a new object only when the day changes.
export function useLocalDay(): Date {
  const [today, setToday] = useState(() => new Date());
  useEffect(() => {
    let timer = 0;
    const schedule = () => {
      timer = window.setTimeout(() => {
        const now = new Date();
        // A timer that fired early keeps the day and waits again.
        setToday((old) => (day_key(old) === day_key(now) ? old : now));
        schedule();
      }, ms_until_next_day(new Date()));
    };
    schedule();
    return () => window.clearTimeout(timer);
  }, []);
  return today;
}
