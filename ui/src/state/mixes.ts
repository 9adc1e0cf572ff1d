// The smart mixes of the current library, built once per track list and local
// day (shortly after either changes), and that day.
import { useEffect } from "react";
import { smart_mix_steps, type SmartMix } from "../library";
import { in_slices } from "./idle";
import { day_key, useLocalDay } from "./localDay";
import { useCore } from "./payload";
import { concern, Store } from "./store";

export interface Mixes {
  smartMixes: SmartMix[];
  // A date within the current local day, renewed after each local midnight.
  today: Date;
}

export class MixesStore extends Store<Mixes> {
  constructor() {
    super({ smartMixes: [], today: new Date() });
  }

  readonly setToday = (today: Date): void =>
    this.set((m) => (day_key(m.today) === day_key(today) ? m : { ...m, today }));

  readonly setSmartMixes = (smartMixes: SmartMix[]): void => this.set((m) => ({ ...m, smartMixes }));
}

const mixes = concern<MixesStore>("smart mixes");
export const MixesProvider = mixes.Provider;
export const useMixesStore = mixes.useStore;
export const useMixes = mixes.use;

export function SmartMixBuilder(): null {
  const store = useMixesStore();
  const today = useLocalDay();
  const tracks = useCore((s) => s.payload?.library.tracks);
  useEffect(() => store.setToday(today), [store, today]);
  useEffect(() => {
    if (!tracks) return;
    // Built when the page is idle, in slices: the mixes walk and sort the whole
    // library, and the sidebar, the views, input and an edit's answer should
    // not wait for them.
    return in_slices(() => smart_mix_steps(tracks, new Date()), store.setSmartMixes);
  }, [tracks, today, store]);
  return null;
}
