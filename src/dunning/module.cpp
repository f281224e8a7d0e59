// module dunning
