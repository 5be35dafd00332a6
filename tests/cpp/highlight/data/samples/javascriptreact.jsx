import React, { useState } from 'react';

// A small counter component
export default function Counter({ initial = 0 }) {
  const [count, setCount] = useState(initial);
  const label = count === 1 ? 'click' : `clicks`;
  return (
    <div className="counter">
      <button onClick={() => setCount(count + 1)}>
        Clicked {count} {label}
      </button>
    </div>
  );
}
