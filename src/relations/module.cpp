// module relations
