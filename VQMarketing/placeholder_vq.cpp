// Placeholder so the library has a source; delete when adding the first file.
