// Carrier of the precompiled headers that the tree's targets reuse.
