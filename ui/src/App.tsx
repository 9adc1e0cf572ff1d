export function App() {
  return (
    <main className="app-shell">
      <h1>Tamber</h1>
      <p>Your library is loading.</p>
    </main>
  );
}
