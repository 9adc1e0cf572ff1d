// The frame of a view that shows its title and nothing else.
export function ViewPlaceholder({ title }: { title: string }) {
  return (
    <section className="view view-placeholder">
      <header className="view-header">
        <div>
          <p className="eyebrow">Tamber</p>
          <h1 className="view-title">{title}</h1>
        </div>
      </header>
      <p className="empty">Nothing to show here yet.</p>
    </section>
  );
}
