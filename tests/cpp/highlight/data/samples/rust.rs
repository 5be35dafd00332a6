use std::collections::HashMap;
use std::fmt;

/// A simple word counter.
#[derive(Debug, Default)]
pub struct Counter {
    counts: HashMap<String, usize>,
}

impl Counter {
    pub fn add(&mut self, text: &str) {
        for word in text.split_whitespace() {
            *self.counts.entry(word.to_lowercase()).or_insert(0) += 1;
        }
    }
}

impl fmt::Display for Counter {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "{} words", self.counts.len())
    }
}

fn main() {
    let mut c = Counter::default();
    c.add("the quick brown fox jumps over the lazy dog");
    let total: usize = c.counts.values().sum();
    println!("{c} ({total} in all, max {:#x})", 0xFF_u32);
    let raw = r#"a "raw" string"#;
    let ch = 'x';
    // done
}
