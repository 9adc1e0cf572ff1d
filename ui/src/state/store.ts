// The interface state is a few small stores, one per concern (payload,
// navigation, toasts, jobs, …). Code outside React (the library actions, the
// playback controller's callbacks) reads and replaces a store's value at once,
// so nothing keeps a second copy of it; components read it through a selector
// and re-render only when what they selected changed.
import { createContext, useContext, useSyncExternalStore } from "react";

export class Store<T> {
  private value: T;
  private readonly listeners = new Set<() => void>();

  constructor(initial: T) {
    this.value = initial;
  }

  readonly get = (): T => this.value;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  // An unchanged value (the same object) tells no one.
  protected set(next: T | ((current: T) => T)): void {
    const value = typeof next === "function" ? (next as (current: T) => T)(this.value) : next;
    if (Object.is(value, this.value)) return;
    this.value = value;
    for (const listener of [...this.listeners]) listener();
  }
}

type ValueOf<S> = S extends Store<infer T> ? T : never;

// The part of a store's value that `select` picks (a field, or something the
// store keeps ready: a selector must not build a new object).
export function useSelected<S extends Store<unknown>, R>(store: S, select: (value: ValueOf<S>) => R): R {
  return useSyncExternalStore(store.subscribe, () => select(store.get() as ValueOf<S>));
}

// A concern's context and its two hooks: `use` reads a part of the value and
// re-renders with it; `useStore` gives the store itself, for components that
// only change it and so never re-render for it.
export function concern<S extends Store<unknown>>(name: string) {
  const Context = createContext<S | null>(null);
  function useStore(): S {
    const store = useContext(Context);
    if (!store) throw new Error(`The ${name} state needs the AppStateProvider`);
    return store;
  }
  function use<R>(select: (value: ValueOf<S>) => R): R {
    return useSelected(useStore(), select);
  }
  return { Provider: Context.Provider, useStore, use };
}
