// Placeholder so the library has a source until this folder has real ones; delete when adding the first file.
