// Output devices: reading mpv's list and building the device menu.
export interface AudioDevice {
  name: string;
  description: string;
}

export const DEFAULT_DEVICE: AudioDevice = { name: "auto", description: "System default" };

function describe(name: string, description: unknown): string {
  if (typeof description === "string" && description.trim() !== "") return description;
  return name === "auto" ? DEFAULT_DEVICE.description : name;
}

export function parse_audio_devices(value: unknown): AudioDevice[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: AudioDevice[] = [];
  for (const entry of value) {
    if (!entry || typeof entry !== "object") continue;
    const { name, description } = entry as Record<string, unknown>;
    if (typeof name !== "string" || seen.has(name)) continue;
    seen.add(name);
    out.push({ name, description: describe(name, description) });
  }
  return out;
}

const key = (description: string) => description.trim().toLowerCase();

export interface DeviceMenu {
  entries: AudioDevice[];
  active: AudioDevice;
}

// One entry per description (the selected device wins its description), the
// selected device first when mpv does not list it.
export function device_menu_entries(devices: readonly AudioDevice[], selected: string): DeviceMenu {
  const list = devices.length > 0 ? devices : [DEFAULT_DEVICE];
  const entries: AudioDevice[] = [];
  const byDescription = new Map<string, number>();
  for (const device of list) {
    const k = key(device.description);
    const at = byDescription.get(k);
    if (at === undefined) {
      byDescription.set(k, entries.length);
      entries.push(device);
    } else if (device.name === selected) {
      entries[at] = device;
    }
  }
  const selectedDescription = describe(selected, list.find((d) => d.name === selected)?.description);
  const matches = (d: AudioDevice) => d.name === selected || key(d.description) === key(selectedDescription);
  if (!entries.some(matches)) entries.unshift({ name: selected, description: selectedDescription });
  const active = entries.find((d) => d.name === selected)
    ?? entries.find((d) => key(d.description) === key(selectedDescription))
    ?? entries[0]
    ?? DEFAULT_DEVICE;
  return { entries, active };
}
