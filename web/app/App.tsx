export function App() {
  return (
    <main>
      <h1>QELO App</h1>
    </main>
  );
}
