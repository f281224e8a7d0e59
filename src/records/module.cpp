// module records
