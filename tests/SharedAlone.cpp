// Nothing of its own: the module exists to link the whole shared archive with every symbol resolved.
